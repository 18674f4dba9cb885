/*
 * Builds the fixtures the transfer tests share. ScratchDir makes a per-test temporary folder and
 * deletes it recursively when destroyed. The file helpers write files whose bytes follow a formula
 * of position and seed, and read back or compare whole files. InstallSession puts the fixed
 * TestSecrets() into the SecurityEncryptUtil singleton and shortens the tuning timeouts, and the
 * tests call it first. RecordingEngine wraps a TransferService whose callback appends each event
 * under a mutex and wakes waiters, so a test can block on an event kind and then inspect the
 * ordered history. The Send* helpers hand-build protocol records on a peer's SecureChannel.
 */
#include "TransferTestSupport.h"

#include "SecurityEncryptUtil.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

namespace TransferTest {
namespace {

// Deletes depth-first: children go before the folder itself, because RemoveDirectoryW only removes
// an empty folder.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // Every listing includes "." and "..", and recursing into them would revisit the
            // folder itself or climb to its parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring full = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                // Clearing the attributes first lets DeleteFileW remove a file marked read-only.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    // Runs even when the listing could not be opened, so an already empty folder is still removed.
    RemoveDirectoryW(folder.c_str());
}

} // namespace

// The name joins the process id, the tick count and a process-wide atomic counter. Two ScratchDirs
// made in the same millisecond, in this process or another, therefore get different folders: pid
// 1200 at tick 5000 gives "qxft-test-1200-5000-0" and then "qxft-test-1200-5000-1".
ScratchDir::ScratchDir()
{
    wchar_t temp[MAX_PATH];
    // GetTempPathW returns the folder with a trailing backslash, so the name is appended without a
    // separator.
    GetTempPathW(MAX_PATH, temp);
    static std::atomic<int> counter{0};
    path = std::wstring(temp) + L"qxft-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    CreateDirectoryW(path.c_str(), nullptr);
}

ScratchDir::~ScratchDir()
{
    RemoveTree(path);
}

// Works only one level below the scratch folder. An existing folder is reused, because the result
// of CreateDirectoryW is not checked.
std::wstring ScratchDir::Sub(const std::wstring& name) const
{
    const std::wstring sub = path + L"\\" + name;
    CreateDirectoryW(sub.c_str(), nullptr);
    return sub;
}

// Each byte comes from its absolute position pos, not from its offset in the block, so the content
// is the same however the size splits into 64 KiB blocks. For seed 1, byte 0 is (0 + 7 + 0) & 0xFF
// = 7, and byte 251 is (7781 + 7 + 1) & 0xFF = 109. Different seeds give different files, so
// comparing against the wrong source fails.
void WriteFile(const std::wstring& path, uint64_t size, uint32_t seed)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A fatal gtest assertion in a void helper returns only from this helper. The calling test
    // continues with the failure already recorded.
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "cannot create fixture file";
    std::vector<uint8_t> block(64 * 1024);
    uint64_t at = 0;
    while (at < size) {
        // n is the smaller of the bytes still due and the block size. A size of 0 skips the loop
        // and leaves an empty file, which the OneEmpty case needs.
        const size_t n = static_cast<size_t>(size - at < block.size() ? size - at : block.size());
        for (size_t i = 0; i < n; ++i) {
            const uint64_t pos = at + i;
            block[i] = static_cast<uint8_t>((pos * 31 + seed * 7 + pos / 251) & 0xFF);
        }
        DWORD written = 0;
        ::WriteFile(h, block.data(), static_cast<DWORD>(n), &written, nullptr);
        at += n;
    }
    CloseHandle(h);
}

// Writes the string's bytes unchanged, with no terminator. CREATE_ALWAYS truncates a file that
// already exists.
void WriteText(const std::wstring& path, const std::string& text)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

std::string ReadAll(const std::wstring& path)
{
    // Sharing both read and write lets this open a file that another handle still holds open for
    // writing.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    // The marker lets a test compare the contents of a possibly absent file without a separate
    // existence check.
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    // Reads in 64 KiB chunks until ReadFile fails or reports zero bytes at end of file.
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &read, nullptr) && read > 0) out.append(buffer, read);
    CloseHandle(h);
    return out;
}

bool SameBytes(const std::wstring& a, const std::wstring& b)
{
    const std::string x = ReadAll(a);
    // Requires a to exist. Without this check, two missing files would both read as the marker and
    // compare equal.
    return x != "<missing>" && x == ReadAll(b);
}

// The listing is flat and in the order FindNextFileW returns. A missing folder gives an empty
// list, the same as an empty folder.
std::vector<std::wstring> ListDir(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// Fixed values, so the engine (through InstallSession) and the peer (through the connect calls)
// start from identical secrets. The wrong-secret tests change exactly one field of a copy.
TransferModule::SessionSecrets TestSecrets()
{
    TransferModule::SessionSecrets s;
    s.key = "k3y-0f-the-channel-open-message";
    s.pcVector = "pc-random-vector-0123456789";
    s.peerVector = "peer-random-vector-abcdef";
    return s;
}

void InstallSession(uint32_t peerWaitMs, uint32_t handshakeMs)
{
    const auto s = TestSecrets();
    // These go into the process-wide singleton. The peer gets the same values separately from
    // TestSecrets().
    SecurityEncryptUtil* security = SecurityEncryptUtil::GetInstance();
    security->SetSessionKey(s.key);
    security->SetLocalRandomVector(s.pcVector);
    security->SetRemoteRandomVector(s.peerVector);
    TransferModule::TransferTuning::SetPeerWaitMs(peerWaitMs);
    TransferModule::TransferTuning::SetHandshakeMs(handshakeMs);
    // Tests read the port actually opened from the ServerStarted event's statusValue, rather than
    // assuming the port named in the control arguments.
    TransferModule::TransferTuning::UseAnyPort(true);
}

RecordingEngine::RecordingEngine()
{
    engine = std::make_unique<TransferModule::SimpleFile::TransferService>(
        [this](const TransferModule::SimpleFile::ICallbackParam& param) {
            // Events of any other dynamic type are dropped before anything is counted or recorded.
            const auto* p = dynamic_cast<const CallbackParam*>(&param);
            if (!p) return;
            // The check happens before the hook runs. A hook that calls ForbidEvents therefore
            // does not count the event it is handling.
            if (forbidden) ++lateEvents;
            // The hook runs without the recorder's mutex held, so it may call Control or read
            // Events().
            if (eventHook) eventHook(*p);
            std::lock_guard<std::mutex> guard(lock);
            events.push_back(*p);
            // Notifies under the lock after the push, so a waiter in WaitFor sees the new event
            // when its predicate rechecks.
            changed.notify_all();
        },
        true);
}

RecordingEngine::~RecordingEngine()
{
    Destroy();
}

void RecordingEngine::Destroy()
{
    // After the reset, Control does nothing because it checks engine. The destructor calls Destroy
    // again, and resetting an empty pointer has no effect.
    engine.reset();
}

void RecordingEngine::Control(int32_t code, std::vector<std::wstring> args)
{
    if (engine) engine->DoControl(TransferModule::ControlCmd(code, std::move(args)));
}

// The predicate scans every recorded event, so an event that arrived before the call satisfies it
// at once. Returns false only when timeoutMs passes with no event of that kind.
bool RecordingEngine::WaitFor(uint32_t kind, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& e : events) {
            if (e.kind == kind) return true;
        }
        return false;
    });
}

// Returns a copy taken under the lock, so callers can iterate while the engine thread keeps
// appending.
std::vector<CallbackParam> RecordingEngine::Events()
{
    std::lock_guard<std::mutex> guard(lock);
    return events;
}

bool RecordingEngine::Has(uint32_t kind)
{
    for (const auto& e : Events()) {
        if (e.kind == kind) return true;
    }
    return false;
}

// When no event of the kind exists, returns a default-constructed CallbackParam. Callers reading
// statusValue or errorCode then get its default fields.
CallbackParam RecordingEngine::First(uint32_t kind)
{
    for (const auto& e : Events()) {
        if (e.kind == kind) return e;
    }
    return {};
}

// Sends control code 1 with the socket arguments, then truncates the ServerStarted statusValue to
// 16 bits as the port. Returns ErrNoPeer if ServerStarted does not arrive within WaitFor's default
// 10 s.
uint32_t OpenAndConnect(RecordingEngine& engine, TransferModule::TransferPeer& peer)
{
    engine.Control(1, {L"SOCKET", L"127.0.0.1", L"48331"});
    if (!engine.WaitFor(TransferModule::SimpleFile::ServerStarted)) return TransferModule::ErrNoPeer;
    const auto port = static_cast<uint16_t>(engine.First(TransferModule::SimpleFile::ServerStarted).statusValue);
    return peer.ConnectSocket(L"127.0.0.1", port, TestSecrets());
}

std::wstring UniqueSession()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name is widened byte by byte, which keeps ASCII names intact. The process id keeps
    // concurrent test processes apart.
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    std::wstring w(name.begin(), name.end());
    return L"test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + w;
}

using TransferModule::SecureChannel;
namespace Wire = TransferModule::Wire;

uint32_t SendRecord(SecureChannel* ch, uint8_t type, const Wire::Writer& w)
{
    // The payload length is the writer's current byte count, cast to 32 bits.
    return ch->Send(type, w.Bytes().data(), static_cast<uint32_t>(w.Bytes().size()));
}

void SendBegin(SecureChannel* ch, uint32_t count, uint64_t total, uint32_t block)
{
    // Begin payload layout: u32 file count, u64 total bytes, u32 block size.
    Wire::Writer w;
    w.U32(count);
    w.U64(total);
    w.U32(block);
    SendRecord(ch, Wire::Begin, w);
}

void SendFileHeader(SecureChannel* ch, uint64_t size, const std::string& name)
{
    Wire::Writer w;
    w.U64(size);
    // The name length is cast to 16 bits, and the name's bytes follow unchanged.
    w.U16(static_cast<uint16_t>(name.size()));
    w.Raw(name.data(), name.size());
    SendRecord(ch, Wire::File, w);
}

void SendData(SecureChannel* ch, uint32_t size)
{
    uint8_t* buffer = nullptr;
    // Reserves size bytes in the channel and fills them with 'd'. If the reservation fails,
    // nothing is sent. The disconnect test expects the received file to be all 'd'.
    if (ch->ReserveData(size, &buffer) != 0) return;
    memset(buffer, 'd', size);
    ch->SendData(size);
}

void SendFileEnd(SecureChannel* ch, uint64_t bytes, uint32_t records)
{
    // FileEnd payload layout: u64 bytes sent for the file, u32 data records sent for it.
    Wire::Writer w;
    w.U64(bytes);
    w.U32(records);
    SendRecord(ch, Wire::FileEnd, w);
}

void SendEnd(SecureChannel* ch, uint32_t count, uint64_t total)
{
    // End payload layout: u32 file count, u64 total bytes, which the receiver can check against
    // Begin.
    Wire::Writer w;
    w.U32(count);
    w.U64(total);
    SendRecord(ch, Wire::End, w);
}

} // namespace TransferTest
