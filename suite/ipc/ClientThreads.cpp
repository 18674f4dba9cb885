/*
 * Runs the two threads of an IPC client. RunReader connects to the hub's named pipe with doubling
 * backoff and refuses a server whose process user does not check out. For each accepted connection
 * it runs Session, which registers every module, reads frames and, when the pipe ends, fails all
 * waiting calls. Replies go straight to their waiters through OnReply. Posts and requests go into
 * a byte-bounded queue that RunDelivery drains, calling the handler registered for each message
 * id. RunDelivery answers every request with the bytes in reply, which is cleared before each
 * frame is handled.
 */
#include "ClientState.h"
#include "FrameReader.h"
#include "IpcLog.h"
#include "PipeIdentity.h"

#include <algorithm>
#include <exception>

namespace IpcClientThreads {
namespace {

constexpr wchar_t kTag[] = L"IPCMessageClient";
constexpr DWORD kFirstBackoffMs = 10;
constexpr DWORD kMaxBackoffMs = 500;

using State = IpcClientState;

const wchar_t* VerdictText(PipeIdentity::Verdict v)
{
    return v == PipeIdentity::Verdict::OtherUser ? L"its process runs as another user"
                                                 : L"the user of its process cannot be learnt";
}

// A reply settles the waiting send, or acknowledges a registration; others are late.
// The waiter is woken after the lock is let go, so it does not wake only to wait for it.
void OnReply(State& s, const IpcWire::Header& h, std::vector<char>& body)
{
    {
        std::lock_guard<SlimMutex> g(s.lock);
        // Only the reply to the latest register frame counts as an acknowledgement. Any other seq
        // must match a pending call.
        if (h.seq == s.awaitedRegisterSeq) {
            s.ackedRegisterSeq = h.seq;
            s.connected = true;
        } else {
            auto it = s.pending.find(h.seq);
            if (it == s.pending.end()) {
                return;
            }
            it->second->done = true;
            it->second->status = h.status;
            // The body is copied into the call's own record. The pending entry is erased, so a
            // second reply with the same seq finds nothing and is ignored.
            it->second->body.assign(body.begin(), body.end());
            s.pending.erase(it);
        }
    }
    s.changed.notify_all();
}

// Hands a post or request to the delivery thread, unless the queue is full: then a post
// is dropped and a request is answered at once with status 2 (the sender's send fails
// rather than waiting out its limit). One line is logged when refusing starts and one
// when the queue has room again.
void Queue(State& s, State::Incoming in)
{
    // The header is copied now because in is moved into the queue below.
    const IpcWire::Header h = in.header;
    bool queued = false;
    {
        std::lock_guard<SlimMutex> g(s.deliverLock);
        // A frame fits only if its body plus kHeaderSize stays within the 32 MiB cap. A body
        // longer than the cap minus kHeaderSize is therefore refused even into an empty queue.
        if (s.queuedBytes + in.Cost() <= State::kMaxQueuedBytes) {
            s.queuedBytes += in.Cost();
            s.queue.push_back(std::move(in));
            queued = true;
        }
    }
    if (queued) {
        s.deliverWake.notify_one();
        // refusedWhileFull is read and reset here without a lock; only the reader thread ever
        // touches it.
        if (s.refusedWhileFull != 0) {
            IpcLog::Write(IpcLog::Info, kTag, L"delivery queue has room again; " +
                          std::to_wstring(s.refusedWhileFull) + L" messages were refused while it was full",
                          L"IPCMessageClient::Queue");
            s.refusedWhileFull = 0;
        }
        return;
    }
    // The post-increment makes only the first refusal of a run log; the following refusals are
    // just counted.
    if (s.refusedWhileFull++ == 0) {
        IpcLog::Write(IpcLog::Error, kTag, L"delivery queue full (" + std::to_wstring(State::kMaxQueuedBytes) +
                      L" bytes), refusing message " + IpcLog::Hex(h.msgId) + L" and what follows until it drains",
                      L"IPCMessageClient::Queue");
    }
    if (h.kind == IpcWire::KindRequest) {
        // The refusal is addressed back to the request's source, with the same msgId and seq, and
        // an empty body.
        IpcWire::Header r;
        r.kind = IpcWire::KindReply;
        r.status = IpcWire::StatusTargetGone;
        r.target = h.source;
        r.msgId = h.msgId;
        r.seq = h.seq;
        // The write result is ignored. With no open connection, the refused request gets no answer
        // from here.
        s.WriteFrame(IpcWire::Encode(r, nullptr, 0));
    }
}

// Reads frames until the connection ends or the client stops.
void ReadFrames(State& s, HANDLE pipe)
{
    // One event per connection is reused for every overlapped read on it.
    PipeIo::UniqueHandle readEvent = PipeIo::MakeEvent();
    if (!readEvent.Valid()) {
        return;
    }
    FrameReader reader(pipe, readEvent.Get());
    for (;;) {
        IpcWire::Header h;
        std::vector<char> body;
        IpcWire::Defect defect = IpcWire::Defect::None;
        // stopEvent is passed as an abort, so stopping the client ends a read that is blocked
        // waiting for data.
        FrameReader::Result r = reader.Next(h, body, defect, {s.stopEvent.Get()});
        // The hub is never expected to send a register frame. One is treated as a bad frame of the
        // wrong kind and ends the connection.
        if (r == FrameReader::Result::Frame && h.kind == IpcWire::KindRegister) {
            r = FrameReader::Result::Bad;
            defect = IpcWire::Defect::Kind;
        }
        if (r == FrameReader::Result::Bad) {
            IpcLog::Write(IpcLog::Error, kTag, std::wstring(L"bad frame from hub: ") + IpcWire::DefectName(defect),
                          L"IPCMessageClient::ReadFrames");
        }
        // Bad, closed and aborted reads all end the session; only a bad frame is logged.
        if (r != FrameReader::Result::Frame) {
            return;
        }
        if (h.kind == IpcWire::KindReply) {
            OnReply(s, h, body);
            continue;
        }
        Queue(s, State::Incoming{h, std::move(body)});
    }
}

// One connection: register every module, read until it ends, then fail what waits on it.
void Session(State& s, HANDLE raw)
{
    {
        // The pipe is published and every register frame is written before writeLock is released.
        // No other writer can therefore put a frame ahead of registration. brokenEvent is reset
        // first so it reflects only this connection.
        std::lock_guard<SlimMutex> g(s.writeLock);
        ResetEvent(s.brokenEvent.Get());
        s.pipe.Reset(raw);
        for (uint16_t m : s.modules) {
            // Registration stops at the first failed write, and the remaining modules are not
            // registered on this connection.
            if (!s.WriteRegisterLocked(m)) {
                break;
            }
        }
    }
    IpcLog::Write(IpcLog::Info, kTag, L"connected to " + s.pipeName, L"IPCMessageClient::Session");
    try {
        ReadFrames(s, raw);
    } catch (const std::exception&) {
        IpcLog::Write(IpcLog::Error, kTag, L"out of memory reading a frame", L"IPCMessageClient::Session");
    }
    // brokenEvent is signalled first. The pipe is then closed under writeLock, so no writer is
    // using the handle when it closes.
    SetEvent(s.brokenEvent.Get());
    {
        std::lock_guard<SlimMutex> g(s.writeLock);
        s.pipe.Reset();
    }
    {
        std::lock_guard<SlimMutex> g(s.lock);
        s.connected = false;
        // Every waiting call is completed with StatusTargetGone and woken. connected stays false
        // until a later connection's registration is acknowledged.
        for (auto& [seq, call] : s.pending) {
            call->done = true;
            call->status = IpcWire::StatusTargetGone;
        }
        s.pending.clear();
        s.changed.notify_all();
    }
    // A disconnect that comes from stopping is not logged.
    if (!s.stopping) {
        IpcLog::Write(IpcLog::Info, kTag, L"disconnected from " + s.pipeName, L"IPCMessageClient::Session");
    }
}

} // namespace

void RunReader(std::shared_ptr<State> sp)
{
    State& s = *sp;
    DWORD backoff = kFirstBackoffMs;
    bool reported = false;
    bool refusalReported = false;
    while (!s.stopping) {
        // Share mode 0 and SECURITY_IDENTIFICATION let the server identify this client but not
        // impersonate it. FILE_FLAG_OVERLAPPED lets reads wait on abort events.
        PipeIo::UniqueHandle h(CreateFileW(s.pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                           nullptr));
        bool usable = h.Valid();
        // reported and refusalReported keep a run of failures to one log line each. Both are reset
        // after a usable connection.
        if (!usable && !reported) {
            IpcLog::Write(IpcLog::Info, kTag, L"hub not reachable yet, error " + std::to_wstring(GetLastError()),
                          L"IPCMessageClient::RunReader");
            reported = true;
        }
        if (usable) {
            // Nothing is written to a server that is not ours: it is closed unread.
            const PipeIdentity::Verdict verdict = PipeIdentity::CheckServer(h.Get());
            usable = PipeIdentity::Trusted(verdict);
            if (!usable && !refusalReported) {
                IpcLog::Write(IpcLog::Error, kTag, L"refused the server of " + s.pipeName + L": " + VerdictText(verdict),
                              L"IPCMessageClient::RunReader");
                refusalReported = true;
            }
        }
        if (!usable) {
            h.Reset();
            // The backoff is spent waiting on stopEvent, so stopping ends the wait at once.
            if (WaitForSingleObject(s.stopEvent.Get(), backoff) == WAIT_OBJECT_0) {
                break;
            }
            // The backoff grows 10, 20, 40, 80, 160, 320 ms and then stays at 500 ms.
            backoff = std::min(backoff * 2, kMaxBackoffMs);
            continue;
        }
        backoff = kFirstBackoffMs;
        reported = false;
        refusalReported = false;
        // Release hands ownership of the handle to Session, which stores it in pipe. Session
        // returns when the connection ends, and the loop then reconnects.
        Session(s, h.Release());
    }
}

void RunDelivery(std::shared_ptr<State> sp)
{
    State& s = *sp;
    // The thread id is recorded so OnDeliveryThread can tell calls made from inside a handler.
    s.deliveryThreadId = GetCurrentThreadId();
    for (;;) {
        State::Incoming in;
        std::shared_ptr<const IPCMessageClient::Handler> handler;
        {
            std::unique_lock<SlimMutex> l(s.deliverLock);
            // stopping is checked before the queue, so frames still queued at stop are discarded
            // unhandled.
            s.deliverWake.wait(l, [&] { return s.stopping.load() || !s.queue.empty(); });
            if (s.stopping) {
                break;
            }
            in = std::move(s.queue.front());
            s.queue.pop_front();
            s.queuedBytes -= in.Cost();
            // The handler is copied as a shared_ptr, so removing it from the map while it runs
            // does not destroy it. handlerRunning is set in the same lock as the dequeue.
            auto it = s.handlers.find(static_cast<int32_t>(in.header.msgId));
            if (it != s.handlers.end()) {
                handler = it->second;
                s.handlerRunning = true;
            }
        }
        const bool request = in.header.kind == IpcWire::KindRequest;
        s.inRequest = request;
        s.reply.clear();
        if (handler) {
            TagIPCMessageItem item;
            item.target = static_cast<int32_t>(in.header.target);
            item.msgId = static_cast<int32_t>(in.header.msgId);
            item.flag = in.header.flag != 0;
            item.source = static_cast<int32_t>(in.header.source);
            item.isRequest = request;
            item.bodyLength = static_cast<int32_t>(in.body.size());
            // item.body points into in.body and stays valid only for the duration of the handler
            // call.
            item.body = in.body.empty() ? nullptr : in.body.data();
            try {
                (*handler)(item);
            } catch (...) {
                IpcLog::Write(IpcLog::Error, kTag, L"handler threw for message " + IpcLog::Hex(in.header.msgId),
                              L"IPCMessageClient::RunDelivery");
            }
        }
        s.inRequest = false;
        // Every request is answered: without a handler, or after a handler throws, the reply
        // carries whatever reply holds, empty unless something filled it.
        if (request) {
            IpcWire::Header r;
            r.kind = IpcWire::KindReply;
            r.target = in.header.source;
            r.msgId = in.header.msgId;
            r.seq = in.header.seq;
            s.WriteFrame(IpcWire::Encode(r, s.reply.data(), s.reply.size()));
        }
        if (handler) {
            std::lock_guard<SlimMutex> g(s.deliverLock);
            s.handlerRunning = false;
            // idleEvent is set only when a WaitIdle caller is counted.
            if (s.idleWaiters != 0) {
                SetEvent(s.idleEvent.Get());
            }
        }
    }
    // On stop, handlerRunning is cleared and idleEvent is set unconditionally, so any waiter is
    // released.
    std::lock_guard<SlimMutex> g(s.deliverLock);
    s.handlerRunning = false;
    SetEvent(s.idleEvent.Get());
}

} // namespace IpcClientThreads
