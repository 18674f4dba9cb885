/*
 * Implements the client side of the hub protocol on one shared IpcClientState: the constructor
 * starts a delivery thread and a reader thread on it, and the public calls encode frames and write
 * them whole under writeLock. A post is only written; a request first records a Pending entry by
 * sequence number under `lock`, writes its frame, and waits on `changed` until the call is marked
 * done, the client stops or the deadline passes. Handlers sit in a map under deliverLock and run
 * on the delivery thread, so removing them or tearing down must wait for the running handler while
 * still serving sent window messages.
 */
#include "ClientState.h"
#include "IpcLog.h"

#include <chrono>
#include <exception>

struct IPCMessageClient::State : IpcClientState {};

namespace {
constexpr wchar_t kTag[] = L"IPCMessageClient";

// Waits until no handler runs. A running handler may be waiting on this thread's
// window (SendMessage), so sent messages are served meanwhile.
void WaitIdle(IpcClientState& s)
{
    HANDLE idle = s.idleEvent.Get();
    std::unique_lock<SlimMutex> l(s.deliverLock);
    // The loop rechecks handlerRunning after each wake, because another handler may start between
    // the event firing and the lock being retaken; idleWaiters counts the threads inside this wait
    // and changes only under deliverLock.
    while (s.handlerRunning) {
        // Cleared while the handler runs, under the lock the delivery thread sets it under.
        ResetEvent(idle);
        ++s.idleWaiters;
        l.unlock();
        for (;;) {
            // WAIT_OBJECT_0 means idle and WAIT_OBJECT_0 + 1 a sent message; any other result, a
            // failure included, also leaves the inner loop, and the outer loop decides by
            // handlerRunning.
            DWORD w = MsgWaitForMultipleObjects(1, &idle, FALSE, INFINITE, QS_SENDMESSAGE);
            if (w != WAIT_OBJECT_0 + 1) {
                break;
            }
            MSG msg;
            // PeekMessageW dispatches waiting sent messages as part of the call; PM_NOREMOVE
            // leaves posted messages queued for the thread's own loop.
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        l.lock();
        --s.idleWaiters;
    }
}

// The caller sets seq. target and msgId keep their bits when cast to unsigned, so -1 becomes
// 0xFFFFFFFF; flag is reduced to 0 or 1.
IpcWire::Header MakeHeader(uint16_t kind, const TagIPCMessageItem& item, int32_t msgId)
{
    IpcWire::Header h;
    h.kind = kind;
    h.target = static_cast<uint32_t>(item.target);
    h.msgId = static_cast<uint32_t>(msgId);
    h.flag = item.flag ? 1 : 0;
    return h;
}

// The body of an outgoing record, or false when the record is inconsistent or too long.
bool BodyOf(const TagIPCMessageItem& item, const char*& body, size_t& size)
{
    // The negative test runs first, so the uint32_t cast only ever sees a non-negative length. A
    // zero length with a null body passes and sends an empty body.
    if (item.bodyLength < 0 || (item.bodyLength > 0 && item.body == nullptr) ||
        static_cast<uint32_t>(item.bodyLength) > IpcWire::kMaxBody) {
        return false;
    }
    body = item.body;
    size = static_cast<size_t>(item.bodyLength);
    return true;
}
} // namespace

// Holding writeLock for the whole frame keeps two callers from interleaving bytes on the pipe.
// stopEvent and brokenEvent are handed to WriteAll as interrupting events, and any result other
// than Ok counts as failure.
bool IpcClientState::WriteFrame(const std::vector<char>& frame)
{
    std::lock_guard<SlimMutex> g(writeLock);
    if (!pipe.Valid() || stopping) {
        return false;
    }
    return PipeIo::WriteAll(pipe.Get(), writeEvent.Get(), frame.data(), frame.size(),
                            {stopEvent.Get(), brokenEvent.Get()}) == PipeIo::IoResult::Ok;
}

// The caller holds writeLock (AddModule does); unlike WriteFrame this does not check the pipe or
// stopping. The module goes in the upper 16 bits of target, so module 3 gives 0x00030000.
// awaitedRegisterSeq is set before the write, so WaitConnected waits for this registration's
// acknowledgement.
bool IpcClientState::WriteRegisterLocked(uint16_t module)
{
    IpcWire::Header h;
    h.kind = IpcWire::KindRegister;
    h.target = static_cast<uint32_t>(module) << 16;
    h.seq = nextSeq++;
    {
        std::lock_guard<SlimMutex> g(lock);
        awaitedRegisterSeq = h.seq;
    }
    std::vector<char> frame = IpcWire::Encode(h, nullptr, 0);
    return PipeIo::WriteAll(pipe.Get(), writeEvent.Get(), frame.data(), frame.size(),
                            {stopEvent.Get(), brokenEvent.Get()}) == PipeIo::IoResult::Ok;
}

// The two bool parameters are unused. On any failure `state` stays null, so every other member
// returns early and the destructor does nothing.
IPCMessageClient::IPCMessageClient(int32_t clientId, bool, bool, const std::wstring& pipeName)
{
    try {
        auto s = std::make_shared<State>();
        s->pipeName = pipeName;
        s->modules.push_back(IpcWire::ModuleOf(static_cast<uint32_t>(clientId)));
        s->stopEvent = PipeIo::MakeEvent();
        s->writeEvent = PipeIo::MakeEvent();
        s->brokenEvent = PipeIo::MakeEvent();
        s->idleEvent = PipeIo::MakeEvent();
        if (!s->stopEvent.Valid() || !s->writeEvent.Valid() || !s->brokenEvent.Valid() ||
            !s->idleEvent.Valid()) {
            IpcLog::Write(IpcLog::Error, kTag, L"cannot create events", L"IPCMessageClient::IPCMessageClient");
            return;
        }
        // Each thread receives its own shared_ptr, so the state lives as long as the longest of
        // the client and its threads.
        s->delivery = std::thread(IpcClientThreads::RunDelivery, std::shared_ptr<IpcClientState>(s));
        try {
            s->reader = std::thread(IpcClientThreads::RunReader, std::shared_ptr<IpcClientState>(s));
        } catch (...) {
            // A thread that started must be joined before the exception leaves, since destroying a
            // joinable std::thread calls std::terminate.
            s->stopping = true;
            {
                // Taking and releasing deliverLock before the notify means the delivery thread is
                // either before its check of stopping or already waiting, so the wake-up is not
                // lost.
                std::lock_guard<SlimMutex> g(s->deliverLock);
            }
            s->deliverWake.notify_all();
            s->delivery.join();
            throw;
        }
        state = std::move(s);
    } catch (const std::exception&) {
        IpcLog::Write(IpcLog::Error, kTag, L"cannot start client threads", L"IPCMessageClient::IPCMessageClient");
    }
}

IPCMessageClient::~IPCMessageClient()
{
    if (!state) {
        return;
    }
    State& s = *state;
    // stopping is set before any event or notify, so every waiter that wakes sees it; the empty
    // lock scopes below serve the same purpose as in the constructor.
    s.stopping = true;
    SetEvent(s.stopEvent.Get());
    {
        std::lock_guard<SlimMutex> g(s.lock);
    }
    s.changed.notify_all();
    {
        std::lock_guard<SlimMutex> g(s.deliverLock);
    }
    s.deliverWake.notify_all();
    if (s.reader.joinable()) {
        s.reader.join();
    }
    if (s.delivery.joinable()) {
        // Destroyed from one of its own handlers: that thread leaves once the handler
        // returns and keeps the state alive until then.
        if (s.OnDeliveryThread()) {
            s.delivery.detach();
        } else {
            // WaitIdle keeps serving sent messages, so a handler blocked in SendMessage to this
            // thread can return before the join.
            WaitIdle(s);
            s.delivery.join();
        }
    }
}

void IPCMessageClient::RegisterMessageCallback(int32_t msgId, Handler handler)
{
    if (!state) {
        return;
    }
    // A shared_ptr to const lets a delivery that already holds the old handler finish after it is
    // replaced; the same msgId registered again replaces the earlier handler.
    auto shared = std::make_shared<const Handler>(std::move(handler));
    std::lock_guard<SlimMutex> g(state->deliverLock);
    state->handlers[msgId] = std::move(shared);
}

bool IPCMessageClient::UnRegisterMessageCallbackAll()
{
    if (!state) {
        return false;
    }
    State& s = *state;
    bool wait = false;
    {
        std::lock_guard<SlimMutex> g(s.deliverLock);
        s.handlers.clear();
        // Called from inside a handler, waiting would wait for that very handler, so only other
        // threads wait.
        wait = s.handlerRunning && !s.OnDeliveryThread();
    }
    if (wait) {
        WaitIdle(s);
    }
    return true;
}

// connected is checked and the lock released before writing, so the connection may drop in
// between; the result then comes from WriteFrame.
bool IPCMessageClient::PostIPCMessage(const TagIPCMessageItem& item)
{
    const char* body = nullptr;
    size_t size = 0;
    if (!state || !BodyOf(item, body, size)) {
        return false;
    }
    {
        std::lock_guard<SlimMutex> g(state->lock);
        if (!state->connected) {
            return false;
        }
    }
    IpcWire::Header h = MakeHeader(IpcWire::KindPost, item, item.msgId);
    h.seq = state->nextSeq++;
    return state->WriteFrame(IpcWire::Encode(h, body, size));
}

bool IPCMessageClient::SendIPCMessage(TagIPCMessageItem& item, int32_t msgId, TagIPCMessageItemRecv& recv,
                                      uint32_t timeoutMs)
{
    recv.reply.clear();
    const char* body = nullptr;
    size_t size = 0;
    if (!state || state->stopping || !BodyOf(item, body, size)) {
        return false;
    }
    State& s = *state;
    auto call = std::make_shared<IpcClientState::Pending>();
    IpcWire::Header h = MakeHeader(IpcWire::KindRequest, item, msgId);
    h.seq = s.nextSeq++;
    // One deadline covers both waits: with timeoutMs 500 and a connection after 200 ms, 300 ms
    // remain for the reply.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        // A client still connecting in the background (a host that has just started) waits for
        // its connection within the same limit rather than failing the request at once.
        std::unique_lock<SlimMutex> g(s.lock);
        s.changed.wait_until(g, deadline, [&] { return s.connected || s.stopping.load(); });
        if (!s.connected || s.stopping) {
            return false;
        }
        // The entry is recorded before the frame is written, so a reply arriving at once finds it.
        s.pending[h.seq] = call;
    }
    bool written = s.WriteFrame(IpcWire::Encode(h, body, size));
    std::unique_lock<SlimMutex> l(s.lock);
    if (written) {
        s.changed.wait_until(l, deadline, [&] { return call->done || s.stopping.load(); });
    }
    s.pending.erase(h.seq); // a reply after this is discarded by the reader
    // A reply with a non-Ok status returns false with recv.reply left empty from the clear at
    // entry.
    if (!call->done || call->status != IpcWire::StatusOk) {
        return false;
    }
    recv.reply = std::move(call->body);
    return true;
}

void IPCMessageClient::AddModule(int32_t moduleNumber)
{
    if (!state) {
        return;
    }
    uint16_t module = IpcWire::ModuleOf(static_cast<uint32_t>(moduleNumber));
    // writeLock guards `modules` here as well as pipe writes; a module already listed is ignored,
    // and the registration's write result is not reported.
    std::lock_guard<SlimMutex> g(state->writeLock);
    for (uint16_t m : state->modules) {
        if (m == module) {
            return;
        }
    }
    state->modules.push_back(module);
    // Otherwise the next connection registers it with the others.
    if (state->pipe.Valid()) {
        state->WriteRegisterLocked(module);
    }
}

void IPCMessageClient::SetReply(const std::string& reply)
{
    // Only a handler running for a request on the delivery thread can set the reply; calls from
    // anywhere else are ignored.
    if (state && state->OnDeliveryThread() && state->inRequest) {
        state->reply = reply;
    }
}

bool IPCMessageClient::WaitConnected(uint32_t timeoutMs)
{
    if (!state) {
        return false;
    }
    State& s = *state;
    std::unique_lock<SlimMutex> l(s.lock);
    // Connected alone is not enough: the latest registration written must also be acknowledged.
    return s.changed.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        return s.connected && s.ackedRegisterSeq == s.awaitedRegisterSeq;
    });
}

bool IPCMessageClient::IsConnected() const
{
    if (!state) {
        return false;
    }
    std::lock_guard<SlimMutex> g(state->lock);
    return state->connected;
}
