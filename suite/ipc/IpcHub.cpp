/*
 * Runs the hub's accept side. Start builds the pipe security, reserves both reaping lists, creates
 * the first pipe instance and starts the accept thread. That thread connects one instance at a
 * time, checks it against kMaxConnections, hands it to Spawn, which lists the connection under
 * `lock` and starts its writer and reader, and then makes a fresh instance. Ended connections wait
 * in `finished` until Reap, run by the accept thread around each connection and whenever reapEvent
 * fires, joins their readers. Stop signals stopEvent, joins the accept thread and every remaining
 * reader, and then clears the tables.
 */
#include "HubState.h"
#include "IpcLog.h"

#include <exception>

namespace {
constexpr wchar_t kTag[] = L"IpcHub";
// Used as both the outbound and inbound buffer size of each instance.
constexpr DWORD kPipeBuffer = 64 * 1024;

const wchar_t* EventName(IpcHub::Event e)
{
    switch (e) {
    case IpcHub::Event::Connected: return L"connected";
    case IpcHub::Event::Disconnected: return L"disconnected";
    case IpcHub::Event::Registered: return L"registered";
    case IpcHub::Event::PostDropped: return L"post dropped";
    case IpcHub::Event::NoTarget: return L"no target";
    case IpcHub::Event::TargetGone: return L"target gone";
    case IpcHub::Event::BadFrame: return L"bad frame";
    case IpcHub::Event::ReplyDropped: return L"reply dropped";
    case IpcHub::Event::Refused: return L"refused";
    }
    // Reached only for a value outside the listed enumerators.
    return L"?";
}
} // namespace

void IpcHub::Impl::Note(Event e, const std::wstring& detail)
{
    // The failure events log as errors and the rest as info; the sink receives every event either
    // way.
    bool failure = e == Event::PostDropped || e == Event::NoTarget || e == Event::TargetGone ||
                   e == Event::BadFrame || e == Event::ReplyDropped || e == Event::Refused;
    IpcLog::Write(failure ? IpcLog::Error : IpcLog::Info, kTag, std::wstring(EventName(e)) + L": " + detail,
                  L"IpcHub::Note");
    if (sink) {
        sink(e, detail);
    }
}

PipeIo::UniqueHandle IpcHub::Impl::CreateInstance(bool first)
{
    // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail when the name already exists, which Start
    // relies on to claim the name.
    DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE h = CreateNamedPipeW(pipeName.c_str(), open, pipeMode, PIPE_UNLIMITED_INSTANCES, kPipeBuffer,
                                kPipeBuffer, 0, security.Attributes());
    // Failure becomes a null handle, so callers test only Valid().
    return PipeIo::UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

bool IpcHub::Impl::Admit()
{
    size_t served = 0;
    {
        std::lock_guard<SlimMutex> g(lock);
        // Finished connections still have threads to join and so count: 60 live plus 4 finished
        // reaches the limit of 64.
        served = connections.size() + finished.size();
    }
    if (served < kMaxConnections) {
        // refusedAtLimit is touched only by the accept thread, so it needs no lock.
        if (refusedAtLimit != 0) {
            IpcLog::Write(IpcLog::Info, kTag, L"below the connection limit again; " + std::to_wstring(refusedAtLimit) +
                          L" clients were refused", L"IpcHub::Admit");
            refusedAtLimit = 0;
        }
        return true;
    }
    // One line per run of refusals: a client that keeps knocking cannot flood the log.
    if (refusedAtLimit++ == 0) {
        Note(Event::Refused, L"connection limit of " + std::to_wstring(kMaxConnections) + L" reached");
    } else if (sink) {
        sink(Event::Refused, L"connection limit reached");
    }
    return false;
}

void IpcHub::Impl::Spawn(PipeIo::UniqueHandle pipe)
{
    // Any failure here refuses the connection by closing it; the hub goes on.
    std::shared_ptr<HubConnection> c;
    bool listed = false;
    try {
        c = std::make_shared<HubConnection>();
        c->pipe = std::move(pipe);
        c->closeEvent = PipeIo::MakeEvent();
        // queueEvent is created auto reset; closeEvent keeps MakeEvent's default.
        c->queueEvent = PipeIo::MakeEvent(false);
        if (!c->closeEvent.Valid() || !c->queueEvent.Valid()) {
            // Returning drops `c`, and with it the pipe handle, so the client is refused unserved.
            return;
        }
        {
            std::lock_guard<SlimMutex> g(lock);
            c->id = nextConnectionId++;
            connections[c->id] = c;
            listed = true;
        }
        Note(Event::Connected, L"connection " + std::to_wstring(c->id));
        // The writer starts first because the reader joins it before ending.
        c->writer = std::thread(&Impl::RunWriter, this, c);
        c->reader = std::thread(&Impl::RunReader, this, c);
    } catch (const std::exception&) {
        IpcLog::Write(IpcLog::Error, kTag, L"cannot serve a new connection, closing it", L"IpcHub::Spawn");
        if (!c) {
            return;
        }
        // Here the reader could not start: closeEvent lets the writer end so it can be joined
        // before EndWrites and the unlisting.
        SetEvent(c->closeEvent.Get());
        if (c->writer.joinable()) {
            c->writer.join();
        }
        EndWrites(*c);
        if (listed) {
            std::lock_guard<SlimMutex> g(lock);
            connections.erase(c->id);
        }
    }
}

void IpcHub::Impl::Reap()
{
    {
        // Moving into `reaping` stays within the capacity reserved at Start, since clear() keeps
        // capacity and both lists together never pass kMaxConnections.
        std::lock_guard<SlimMutex> g(lock);
        // Within the room reserved at Start: never allocates.
        for (auto& c : finished) {
            reaping.push_back(std::move(c));
        }
        finished.clear();
    }
    // Readers are joined outside `lock`, so a connection thread that takes `lock` while ending is
    // not blocked behind this join.
    for (auto& c : reaping) {
        if (c->reader.joinable()) {
            c->reader.join();
        }
    }
    reaping.clear();
}

void IpcHub::Impl::RunAccept()
{
    PipeIo::UniqueHandle instance = std::move(firstInstance);
    PipeIo::UniqueHandle connectEvent = PipeIo::MakeEvent();
    if (!connectEvent.Valid()) {
        return;
    }
    for (;;) {
        if (!instance.Valid()) {
            instance = CreateInstance(false);
            if (!instance.Valid()) {
                IpcLog::Write(IpcLog::Error, kTag, L"cannot create a pipe instance, error " +
                              std::to_wstring(GetLastError()), L"IpcHub::RunAccept");
                // A failed instance is retried every 200 ms until stopEvent is set.
                if (WaitForSingleObject(stopEvent.Get(), 200) == WAIT_OBJECT_0) {
                    return;
                }
                continue;
            }
        }
        OVERLAPPED ov{};
        ov.hEvent = connectEvent.Get();
        // The event is reset before each connect, so a signal left over from the previous
        // connection cannot pass for this one.
        ResetEvent(ov.hEvent);
        bool connected = false;
        if (ConnectNamedPipe(instance.Get(), &ov)) {
            connected = true;
        } else {
            DWORD err = GetLastError();
            // ERROR_PIPE_CONNECTED means a client opened the instance between its creation and
            // this call.
            if (err == ERROR_PIPE_CONNECTED) {
                connected = true;
            } else if (err == ERROR_IO_PENDING) {
                HANDLE waits[] = {ov.hEvent, stopEvent.Get(), reapEvent.Get()};
                for (;;) {
                    DWORD w = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
                    // A finished connection is reaped while the same connect stays pending, then
                    // the wait resumes.
                    if (w == WAIT_OBJECT_0 + 2) {
                        Reap();
                        continue;
                    }
                    DWORD bytes = 0;
                    if (w != WAIT_OBJECT_0) {
                        // On stop or a failed wait the connect is cancelled and waited out, so the
                        // stack OVERLAPPED is not written after return.
                        CancelIoEx(instance.Get(), &ov);
                        GetOverlappedResult(instance.Get(), &ov, &bytes, TRUE);
                        return;
                    }
                    connected = GetOverlappedResult(instance.Get(), &ov, &bytes, FALSE) != FALSE;
                    break;
                }
            }
        }
        if (WaitForSingleObject(stopEvent.Get(), 0) == WAIT_OBJECT_0) {
            return;
        }
        // Reaping before Admit keeps connections that just ended from counting toward the limit.
        Reap();
        if (connected && Admit()) {
            Spawn(std::move(instance));
        } else {
            // The client left before it was served, or is one too many; the instance is
            // reused.
            DisconnectNamedPipe(instance.Get());
        }
        Reap();
    }
}

// No pipe exists until Start.
IpcHub::IpcHub(std::wstring pipeName, EventSink sink) : impl(std::make_unique<Impl>())
{
    impl->pipeName = std::move(pipeName);
    impl->sink = std::move(sink);
}

IpcHub::~IpcHub()
{
    Stop();
}

const std::wstring& IpcHub::PipeName() const
{
    return impl->pipeName;
}

bool IpcHub::Start()
{
    Impl& s = *impl;
    // A second Start while running does nothing and reports success.
    if (s.running) {
        return true;
    }
    if (!s.security.Init()) {
        IpcLog::Write(IpcLog::Error, kTag, L"cannot build the pipe's security", L"IpcHub::Start");
        return false;
    }
    try {
        // Reserving here lets Reap move ended connections without allocating.
        s.finished.reserve(kMaxConnections);
        s.reaping.reserve(kMaxConnections);
    } catch (const std::exception&) {
        return false;
    }
    s.stopEvent = PipeIo::MakeEvent();
    s.reapEvent = PipeIo::MakeEvent(false);
    if (!s.stopEvent.Valid() || !s.reapEvent.Valid()) {
        return false;
    }
    s.pipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    s.firstInstance = s.CreateInstance(true);
    if (!s.firstInstance.Valid()) {
        IpcLog::Write(IpcLog::Error, kTag, L"cannot own pipe " + s.pipeName + L", error " +
                      std::to_wstring(GetLastError()), L"IpcHub::Start");
        return false;
    }
    // Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE; an instance count above one shows
    // that someone else created the name first.
    DWORD instances = 0;
    // If the state query itself fails, the instance count goes unchecked and Start continues.
    if (GetNamedPipeHandleStateW(s.firstInstance.Get(), nullptr, &instances, nullptr, nullptr, nullptr, 0) &&
        instances != 1) {
        s.firstInstance.Reset();
        IpcLog::Write(IpcLog::Error, kTag, L"pipe " + s.pipeName + L" is already owned", L"IpcHub::Start");
        return false;
    }
    try {
        // The thread gets the raw Impl pointer; Stop, called by the destructor, joins it before
        // impl is freed.
        s.acceptThread = std::thread(&Impl::RunAccept, impl.get());
    } catch (const std::exception&) {
        s.firstInstance.Reset();
        return false;
    }
    s.running = true;
    return true;
}

void IpcHub::Stop()
{
    Impl& s = *impl;
    if (!s.running) {
        return;
    }
    SetEvent(s.stopEvent.Get());
    // The accept thread is joined first, so no connection is added while the readers are
    // collected.
    if (s.acceptThread.joinable()) {
        s.acceptThread.join();
    }
    std::vector<std::shared_ptr<HubConnection>> all;
    {
        std::lock_guard<SlimMutex> g(s.lock);
        for (auto& [id, c] : s.connections) {
            all.push_back(c);
        }
    }
    // Readers are joined from a copy outside `lock`; joinable() keeps Reap from joining a reader
    // twice.
    for (auto& c : all) {
        if (c->reader.joinable()) {
            c->reader.join();
        }
    }
    s.Reap();
    std::lock_guard<SlimMutex> g(s.lock);
    s.connections.clear();
    s.router.Clear();
    s.firstInstance.Reset();
    s.running = false;
}
