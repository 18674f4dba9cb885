// Named-pipe transport standing in for the distributed bus: a private, local-only pipe
// served by the engine, opened by the peer without granting impersonation.
#include "Overlapped.h"
#include "TransferErrors.h"
#include "Transport.h"

#include <sddl.h>

#include <chrono>

namespace TransferModule {
namespace {

using Detail::EventOwner;

// Passed as both the out and the in buffer size of every pipe instance: 1 << 20 = 1,048,576 bytes.
constexpr DWORD kPipeBuffer = 1 << 20;

// Move-free, copy-free owner of one kernel handle; both INVALID_HANDLE_VALUE and null count as
// empty, since CreateFileW and CreateNamedPipeW fail with the first while the token handle below
// starts as null.
class HandleOwner {
public:
    explicit HandleOwner(HANDLE h = INVALID_HANDLE_VALUE) : handle(h) {}
    ~HandleOwner() { Reset(); }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
    HANDLE Get() const { return handle; }
    bool Valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    // Gives the handle away without closing it and leaves this owner empty, so its destructor
    // closes nothing; Accept uses it to hand the connected instance to a PipeStream.
    HANDLE Release()
    {
        HANDLE h = handle;
        handle = INVALID_HANDLE_VALUE;
        return h;
    }
    // Closes the current handle, if any, before taking h; with no argument it just closes.
    void Reset(HANDLE h = INVALID_HANDLE_VALUE)
    {
        if (Valid()) CloseHandle(handle);
        handle = h;
    }

private:
    HANDLE handle;
};

// The SID string and the security descriptor are both returned by APIs whose memory must be
// released with LocalFree.
struct LocalFreeOwner {
    void* memory = nullptr;
    ~LocalFreeOwner()
    {
        if (memory) LocalFree(memory);
    }
};

// Milliseconds left until deadline, 0 once it has passed; the cast truncates, so 1.9 ms left gives
// 1 and 0.4 ms gives 0.
uint32_t RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return 0;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
}

// "D:P(A;;GA;;;<user>)(A;;GA;;;SY)": the current user and SYSTEM only.
uint32_t BuildPrivateDescriptor(LocalFreeOwner* descriptor)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return GetLastError();
    HandleOwner token(rawToken);
    DWORD size = 0;
    // Called without a buffer it is expected to fail and only report the needed size; a size still
    // 0 means it failed for another reason.
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return GetLastError();
    // The string serves as the byte buffer; TOKEN_USER and the SID it points to both live inside
    // it, so it must stay alive while user->User.Sid is used.
    std::string buffer(size, '\0');
    if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return GetLastError();
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LocalFreeOwner sidText;
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &sid)) return GetLastError();
    // Owned at once, so the SID string is freed on every return below, including the failure of
    // the descriptor conversion.
    sidText.memory = sid;
    const std::wstring sddl = std::wstring(L"D:P(A;;GA;;;") + sid + L")(A;;GA;;;SY)";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
        return GetLastError();
    }
    // On success ownership of the descriptor passes to the caller's LocalFreeOwner, which frees it
    // when that owner is destroyed.
    descriptor->memory = sd;
    return 0;
}

// Creates one duplex, overlapped, byte-mode instance under the private descriptor that refuses
// clients on other machines; unlimited instances let a fresh one wait while accepted ones are in
// use, and first adds FILE_FLAG_FIRST_PIPE_INSTANCE so creation fails if the name already exists.
// On failure it returns INVALID_HANDLE_VALUE with *error set, otherwise *error is 0.
HANDLE CreateInstance(const std::wstring& name, bool first, PSECURITY_DESCRIPTOR sd, DWORD* error)
{
    SECURITY_ATTRIBUTES sa;
    sa.nLength = sizeof(sa);
    sa.lpSecurityDescriptor = sd;
    sa.bInheritHandle = FALSE;
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE h = CreateNamedPipeW(name.c_str(), openMode,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &sa);
    *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return h;
}

// Stream over one pipe handle, either a server instance or a client's; reads and writes each have
// their own event, so a read and a write issued from different threads never share an OVERLAPPED
// event.
class PipeStream : public Stream {
public:
    PipeStream(HANDLE h, HANDLE cancel, bool server) : pipe(h), cancel(cancel), server(server) {}
    ~PipeStream() override
    {
        // Only the server end disconnects; the handle itself is closed by the pipe member
        // afterwards.
        if (server && pipe.Valid()) DisconnectNamedPipe(pipe.Get());
    }

    uint32_t ReadSome(void* buffer, uint32_t length, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = 0;
        if (Detail::Cancelled(cancel)) return ErrCancelled;
        OVERLAPPED ov{};
        ov.hEvent = readEvent.Get();
        // Reset before every call so a signal left over from an earlier operation cannot end this
        // wait early.
        ResetEvent(ov.hEvent);
        DWORD read = 0;
        uint32_t result = 0;
        // A read that finishes at once still takes its final count from GetOverlappedResult
        // without waiting; a pending one is finished by FinishOverlapped with the cancel handle
        // and timeoutMs, which fills read.
        if (!ReadFile(pipe.Get(), buffer, length, &read, &ov)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                result = Detail::MapIoError(error);
            } else {
                result = Detail::FinishOverlapped(pipe.Get(), ov, cancel, timeoutMs, &read);
            }
        } else if (!GetOverlappedResult(pipe.Get(), &ov, &read, FALSE)) {
            result = Detail::MapIoError(GetLastError());
        }
        // A pipe has no half-close: the other end closing is the end of the stream.
        if (result == ErrDisconnected) {
            *got = 0;
            return 0;
        }
        *got = read;
        return result;
    }

    uint32_t WriteAll(const void* buffer, uint32_t length, uint32_t timeoutMs) override
    {
        const uint8_t* at = static_cast<const uint8_t*>(buffer);
        // Loops until every byte is taken, since a write may report fewer bytes than asked; a
        // cancel is checked before each piece.
        while (length > 0) {
            if (Detail::Cancelled(cancel)) return ErrCancelled;
            OVERLAPPED ov{};
            ov.hEvent = writeEvent.Get();
            ResetEvent(ov.hEvent);
            DWORD written = 0;
            uint32_t result = 0;
            if (!WriteFile(pipe.Get(), at, length, &written, &ov)) {
                const DWORD error = GetLastError();
                if (error != ERROR_IO_PENDING) return Detail::MapIoError(error);
                result = Detail::FinishOverlapped(pipe.Get(), ov, cancel, timeoutMs, &written);
            } else if (!GetOverlappedResult(pipe.Get(), &ov, &written, FALSE)) {
                result = Detail::MapIoError(GetLastError());
            }
            if (result != 0) return result;
            // A write that succeeds with 0 bytes would loop forever, so it is taken as the other
            // end being gone.
            if (written == 0) return ErrDisconnected;
            at += written;
            length -= written;
        }
        return 0;
    }

    // Only later calls see the new event; a wait already under way keeps the handle it was given.
    void SetCancel(HANDLE event) override { cancel = event; }

    // Reads and discards whatever the other side still sends until it closes (got 0), a read fails
    // or timeoutMs runs out, and only then disconnects and closes, so an early disconnect does not
    // fail the other side's last writes.
    void CloseGracefully(uint32_t timeoutMs) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char sink[4096];
        for (;;) {
            uint32_t got = 0;
            // Each read gets only what is left of the total, e.g. of 1000 ms, after a first read
            // that took 300 ms the next may wait 700.
            const uint32_t remaining = RemainingMs(deadline);
            if (remaining == 0 || ReadSome(sink, sizeof(sink), &got, remaining) != 0 || got == 0) break;
        }
        if (server) DisconnectNamedPipe(pipe.Get());
        pipe.Reset();
    }

    void CloseNow() override
    {
        // A second call, or one after CloseGracefully, finds the handle already empty and does
        // nothing.
        if (!pipe.Valid()) return;
        // Disconnecting fails the client's pending calls at once; a client's close is enough.
        if (server) DisconnectNamedPipe(pipe.Get());
        pipe.Reset();
    }

private:
    HandleOwner pipe;
    HANDLE cancel;
    bool server;
    EventOwner readEvent;
    EventOwner writeEvent;
};

// Listener over one pipe name that keeps an unconnected instance in pending for the next client
// and makes a new one after each accepted connection.
class PipeListener : public Listener {
public:
    PipeListener(std::wstring name, HANDLE cancel) : name(std::move(name)), cancel(cancel) {}

    // Must succeed before Accept is called: it builds the descriptor that every instance uses and
    // creates the first instance, as ListenPipe does.
    uint32_t Init()
    {
        if (const uint32_t error = BuildPrivateDescriptor(&descriptor)) return error;
        // Someone already serves this name (FILE_FLAG_FIRST_PIPE_INSTANCE below says the same
        // on Windows; not every implementation enforces it).
        if (WaitNamedPipeW(name.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) return ERROR_ALREADY_EXISTS;
        DWORD error = 0;
        // The first instance carries FILE_FLAG_FIRST_PIPE_INSTANCE; its failure code is returned
        // as it is.
        pending.Reset(CreateInstance(name, true, descriptor.memory, &error));
        return error;
    }

    // Makes an instance if none is pending, starts an overlapped ConnectNamedPipe and waits up to
    // timeoutMs, ending early on cancel or on wake; a time-out is reported as ErrNoPeer, and
    // ERROR_PIPE_CONNECTED, a client that connected before the call, counts as success.
    uint32_t Accept(uint32_t timeoutMs, HANDLE wake, std::unique_ptr<Stream>* stream) override
    {
        // Empty when the re-creation after the previous accept failed; the attempt is repeated
        // here, and its error goes to the caller.
        if (!pending.Valid()) {
            DWORD error = 0;
            pending.Reset(CreateInstance(name, false, descriptor.memory, &error));
            if (error) return error;
        }
        OVERLAPPED ov{};
        ov.hEvent = connectEvent.Get();
        ResetEvent(ov.hEvent);
        uint32_t result = 0;
        if (!ConnectNamedPipe(pending.Get(), &ov)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                DWORD ignored = 0;
                result = Detail::FinishOverlapped(pending.Get(), ov, cancel, timeoutMs, &ignored, wake);
                if (result == ErrTimeout) result = ErrNoPeer;
            } else if (error != ERROR_PIPE_CONNECTED) {
                // Any other ConnectNamedPipe failure is returned as the raw system error code,
                // unmapped.
                result = error;
            }
        }
        if (result != 0) return result;
        *stream = std::make_unique<PipeStream>(pending.Release(), cancel, true);
        // Keep the name owned by us while the accepted connection is being checked.
        DWORD error = 0;
        pending.Reset(CreateInstance(name, false, descriptor.memory, &error));
        return 0;
    }

    // A pipe is addressed by its name, so it has no port to report.
    uint16_t Port() const override { return 0; }

private:
    std::wstring name;
    HANDLE cancel;
    LocalFreeOwner descriptor;
    HandleOwner pending;
    EventOwner connectEvent;
};

} // namespace

// Every character outside ASCII letters, digits, '.', '-' and '_' becomes '_', so neither name can
// add a path separator; package "My App" and session "a/b" give \\.\pipe\qxft.My_App.a_b.
std::wstring LinkBusPipeName(const std::wstring& packageName, const std::wstring& sessionName)
{
    auto clean = [](const std::wstring& text) {
        std::wstring out;
        for (wchar_t c : text) {
            const bool keep = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                              c == L'.' || c == L'-' || c == L'_';
            out.push_back(keep ? c : L'_');
        }
        return out;
    };
    return L"\\\\.\\pipe\\qxft." + clean(packageName) + L"." + clean(sessionName);
}

// The listener reaches the caller only after Init succeeds; on failure *listener is left untouched
// and the built listener is destroyed.
uint32_t ListenPipe(const std::wstring& pipeName, const CancelSignal& cancel, std::unique_ptr<Listener>* listener)
{
    auto result = std::make_unique<PipeListener>(pipeName, cancel.Handle());
    if (const uint32_t error = result->Init()) return error;
    *listener = std::move(result);
    return 0;
}

// ERROR_FILE_NOT_FOUND (no server yet) and ERROR_PIPE_BUSY (no free instance) are retried until
// timeoutMs has passed or cancel is set; any other error, or either of these after the deadline,
// is returned as is.
uint32_t ConnectPipe(const std::wstring& pipeName, const CancelSignal& cancel, uint32_t timeoutMs,
                     std::unique_ptr<Stream>* stream)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // SECURITY_SQOS_PRESENT makes the SECURITY_IDENTIFICATION level take effect, so the server
        // may identify the client but not act as it; share mode 0 opens the pipe exclusively.
        HANDLE h = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            *stream = std::make_unique<PipeStream>(h, cancel.Handle(), false);
            return 0;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) || RemainingMs(deadline) == 0) {
            return error;
        }
        // The wait on the cancel handle is also the 50 ms pause between attempts.
        if (WaitForSingleObject(cancel.Handle(), 50) == WAIT_OBJECT_0) return ErrCancelled;
    }
}

} // namespace TransferModule
