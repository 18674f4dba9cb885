/*
 * Moves frames through the hub for each client connection. RunReader parses frames from a client
 * and passes each to OnFrame, which asks the router under the hub lock where the frame goes.
 * OnFrame then hands the encoded frame to the target connection through Enqueue. Enqueue first
 * tries a direct write from the calling thread; otherwise frames wait in outQueue, bounded at 64
 * MiB, for RunWriter. RunWriter also finishes any direct write that did not complete at once. When
 * reading ends, RunReader signals closeEvent, joins the writer and closes the pipe. It then calls
 * Drop, which answers requests left waiting on the connection, moves it to finished and signals
 * reapEvent.
 */
#include "FrameReader.h"
#include "HubState.h"
#include "IpcLog.h"

#include <exception>

namespace {
constexpr wchar_t kTag[] = L"IpcHub";
// A client that lets this much pile up unread is cut off rather than let the hub grow.
constexpr size_t kMaxQueuedBytes = 64u * 1024u * 1024u;

std::wstring Describe(const IpcWire::Header& h)
{
    return L"message " + IpcLog::Hex(h.msgId) + L" to " + IpcLog::Hex(h.target);
}

// Only seq, status, source and msgId are set here; the other header fields keep their defaults.
std::vector<char> ReplyFrame(uint32_t seq, uint8_t status, uint32_t source, uint32_t msgId,
                             const std::vector<char>* body)
{
    IpcWire::Header r;
    r.kind = IpcWire::KindReply;
    r.seq = seq;
    r.status = status;
    r.source = source;
    r.msgId = msgId;
    return body ? IpcWire::Encode(r, body->data(), body->size()) : IpcWire::Encode(r, nullptr, 0);
}
} // namespace

// Writes frame from the calling thread when nothing is queued or being written; a write that
// does not complete at once is handed to the writer, so a client that does not read never
// blocks the routing thread. Returns false when the frame must be queued instead.
bool IpcHub::Impl::TryWriteDirect(HubConnection& c, std::vector<char>& frame)
{
    std::unique_lock<SlimMutex> g(c.queueLock);
    // While a write is in progress, the queue is non-empty or the connection is closed, the frame
    // takes the queue path instead, which keeps frames in order behind earlier ones.
    if (c.writing || c.closed || !c.outQueue.empty()) {
        return false;
    }
    // The event is made once per connection, on first use. If it cannot be made, frames fall back
    // to the queue.
    if (!c.directEvent.Valid()) {
        c.directEvent = PipeIo::MakeEvent();
        if (!c.directEvent.Valid()) {
            return false;
        }
    }
    c.writing = true;
    // inWriteCall lets EndWrites wait until this WriteFile call has returned before it cancels or
    // ends writes.
    c.inWriteCall = true;
    // The frame moves into the connection because an overlapped write may finish after this
    // function returns, and its buffer must live until then.
    c.directFrame = std::move(frame);
    c.directOv = OVERLAPPED{};
    c.directOv.hEvent = c.directEvent.Get(); // WriteFile clears it itself
    // The lock is released across WriteFile so the writer and other routing threads are not held
    // up by the write.
    g.unlock();
    DWORD written = 0;
    const BOOL done = WriteFile(c.pipe.Get(), c.directFrame.data(), static_cast<DWORD>(c.directFrame.size()), &written,
                                &c.directOv);
    const DWORD error = done ? ERROR_SUCCESS : GetLastError();
    g.lock();
    c.inWriteCall = false;
    c.callDone.notify_all();
    // The write completed at once. Frames queued by other threads in the meantime are handed to
    // the writer.
    if (done && written == c.directFrame.size()) {
        c.writing = false;
        if (!c.outQueue.empty()) {
            SetEvent(c.queueEvent.Get());
        }
        return true;
    }
    // A hard failure closes the connection. The function still returns true, because the frame has
    // been consumed.
    if (!done && error != ERROR_IO_PENDING) {
        c.writing = false;
        SetEvent(c.closeEvent.Get());
        return true;
    }
    // writing stays true, so no other direct write or writer batch starts until FinishDirect
    // clears it. directWritten 0 means the write is still pending. A partial write, for example 60
    // of 100 bytes, leaves 40 for FinishDirect.
    c.directPending = true;
    c.directWritten = done ? written : 0;
    SetEvent(c.queueEvent.Get());
    return true;
}

// The writer's half of a direct write that did not complete at once.
bool IpcHub::Impl::FinishDirect(HubConnection& c, HANDLE ioEvent)
{
    {
        std::lock_guard<SlimMutex> g(c.queueLock);
        // With nothing pending, the function returns true and the writer goes on to its queue.
        if (!c.directPending) {
            return true;
        }
    }
    DWORD written = c.directWritten;
    bool ok = true;
    // Waits for the pending overlapped write to complete, aborting on closeEvent or stopEvent.
    if (written == 0) {
        ok = PipeIo::Finish(c.pipe.Get(), c.directOv, written, {c.closeEvent.Get(), stopEvent.Get()}) ==
             PipeIo::IoResult::Ok;
    }
    if (ok && written < c.directFrame.size()) {
        ok = PipeIo::WriteAll(c.pipe.Get(), ioEvent, c.directFrame.data() + written, c.directFrame.size() - written,
                              {c.closeEvent.Get(), stopEvent.Get()}) == PipeIo::IoResult::Ok;
    }
    std::lock_guard<SlimMutex> g(c.queueLock);
    c.directPending = false;
    c.writing = false;
    // A false result makes RunWriter leave its loop and close the connection.
    return ok;
}

void IpcHub::Impl::Enqueue(HubConnection& c, std::vector<char> frame)
{
    // The frame is passed by reference. On false it is untouched and can be queued; on true it has
    // been consumed.
    if (TryWriteDirect(c, frame)) {
        return;
    }
    {
        std::lock_guard<SlimMutex> g(c.queueLock);
        // For example, 63 MiB already queued plus a 2 MiB frame exceeds 64 MiB. The connection is
        // then closed and the frame dropped.
        if (c.queuedBytes + frame.size() > kMaxQueuedBytes) {
            IpcLog::Write(IpcLog::Error, kTag, L"connection " + std::to_wstring(c.id) + L" does not read, closing it",
                          L"IpcHub::Enqueue");
            SetEvent(c.closeEvent.Get());
            return;
        }
        c.queuedBytes += frame.size();
        c.outQueue.push_back(std::move(frame));
    }
    SetEvent(c.queueEvent.Get());
}

void IpcHub::Impl::RunWriter(std::shared_ptr<HubConnection> c)
{
    PipeIo::UniqueHandle ioEvent = PipeIo::MakeEvent();
    // Only queueEvent, the first handle, keeps the loop running; closeEvent or stopEvent ends it.
    HANDLE waits[] = {c->queueEvent.Get(), c->closeEvent.Get(), stopEvent.Get()};
    std::vector<char> batch;
    try {
        while (ioEvent.Valid() && WaitForMultipleObjects(3, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
            if (!FinishDirect(*c, ioEvent.Get())) {
                break;
            }
            for (;;) {
                // Everything queued goes out in one write.
                {
                    std::lock_guard<SlimMutex> g(c->queueLock);
                    // writing set here means a direct write is in flight. The queued frames wait
                    // for the signal that write's completion gives.
                    if (c->outQueue.empty() || c->writing) {
                        break;
                    }
                    // A single frame is moved without copying, while several are concatenated so
                    // one WriteAll sends them all.
                    if (c->outQueue.size() == 1) {
                        batch = std::move(c->outQueue.front());
                    } else {
                        batch.clear();
                        for (const auto& frame : c->outQueue) {
                            batch.insert(batch.end(), frame.begin(), frame.end());
                        }
                    }
                    c->outQueue.clear();
                    c->queuedBytes = 0;
                    // writing makes direct writes from routing threads queue behind this batch.
                    c->writing = true;
                }
                const bool ok = PipeIo::WriteAll(c->pipe.Get(), ioEvent.Get(), batch.data(), batch.size(),
                                                 {c->closeEvent.Get(), stopEvent.Get()}) == PipeIo::IoResult::Ok;
                {
                    std::lock_guard<SlimMutex> g(c->queueLock);
                    c->writing = false;
                }
                if (!ok) {
                    SetEvent(c->closeEvent.Get());
                    EndWrites(*c);
                    return;
                }
            }
        }
    } catch (const std::exception&) {
        // This catches the allocation failure that can come from building a batch.
        IpcLog::Write(IpcLog::Error, kTag, L"out of memory writing, closing the connection", L"IpcHub::RunWriter");
    }
    SetEvent(c->closeEvent.Get());
    EndWrites(*c);
}

// No routing thread writes once this returns, and no direct write is left in flight, so the
// pipe may be closed.
void IpcHub::Impl::EndWrites(HubConnection& c)
{
    // closed is set first so no new direct write starts. The function then waits for any WriteFile
    // call still in progress to return.
    std::unique_lock<SlimMutex> g(c.queueLock);
    c.closed = true;
    c.callDone.wait(g, [&] { return !c.inWriteCall; });
    if (c.directPending) {
        g.unlock();
        DWORD ignored = 0;
        // A pending direct write is cancelled and waited out, so the system no longer uses
        // directOv or directFrame once the pipe is closed.
        CancelIoEx(c.pipe.Get(), &c.directOv);
        GetOverlappedResult(c.pipe.Get(), &c.directOv, &ignored, TRUE);
        g.lock();
        c.directPending = false;
    }
    c.writing = false;
}

void IpcHub::Impl::OnFrame(HubConnection& c, const IpcWire::Header& h, std::vector<char>& body)
{
    using RouterNote = IpcWire::HubRouter::Note;
    // The router decision and the target lookup happen under the hub lock. The shared_ptr keeps
    // the target alive after the unlock, while notes and encoding run outside it.
    std::unique_lock<SlimMutex> l(lock);
    const IpcWire::HubRouter::Decision d = router.OnFrame(c.id, h, GetTickCount64());
    std::shared_ptr<HubConnection> to;
    if (d.sendTo != 0) {
        auto it = connections.find(d.sendTo);
        if (it != connections.end()) {
            to = it->second;
        }
    }
    l.unlock();
    switch (d.note) {
    case RouterNote::PostDropped: Note(Event::PostDropped, Describe(h)); break;
    case RouterNote::NoTarget: Note(Event::NoTarget, Describe(h)); break;
    case RouterNote::ReplyDropped:
        Note(Event::ReplyDropped, L"sequence " + std::to_wstring(h.seq) + L" from connection " + std::to_wstring(c.id));
        break;
    default: break;
    }
    // The target may have left between the decision and the lookup; then nothing is sent.
    if (to) {
        Enqueue(*to, d.withBody ? IpcWire::Encode(d.header, body.data(), body.size())
                                : IpcWire::Encode(d.header, nullptr, 0));
    }
    // The registration note is logged after any forwarded frame has been enqueued.
    if (d.note == RouterNote::Registered || d.note == RouterNote::Replaced) {
        Note(Event::Registered, L"module " + IpcLog::Hex(d.module) + L" by connection " + std::to_wstring(c.id) +
                                    (d.note == RouterNote::Replaced ? L" (replaces an earlier one)" : L""));
    }
}

void IpcHub::Impl::Drop(const std::shared_ptr<HubConnection>& c)
{
    // Ending a connection needs no memory; only telling the requesters it left does, and
    // without memory they run out their own limits instead.
    std::vector<std::pair<std::shared_ptr<HubConnection>, uint32_t>> orphans;
    {
        std::lock_guard<SlimMutex> g(lock);
        for (const IpcWire::HubRouter::Orphan& o : router.Disconnect(c->id)) {
            auto req = connections.find(o.requester);
            if (req != connections.end()) {
                try {
                    orphans.emplace_back(req->second, o.seq);
                } catch (const std::exception&) {
                }
            }
        }
        // After the erase, no new frame is routed to this connection.
        connections.erase(c->id);
        finished.push_back(c); // within the room reserved at Start
    }
    try {
        // Each requester whose call was waiting on this connection gets a StatusTargetGone reply
        // with its own seq.
        for (auto& [requester, seq] : orphans) {
            Note(Event::TargetGone, L"connection " + std::to_wstring(c->id));
            Enqueue(*requester, ReplyFrame(seq, IpcWire::StatusTargetGone, 0, 0, nullptr));
        }
        Note(Event::Disconnected, L"connection " + std::to_wstring(c->id));
    } catch (const std::exception&) {
    }
    // reapEvent is signalled only after c has been put into finished.
    SetEvent(reapEvent.Get());
}

void IpcHub::Impl::RunReader(std::shared_ptr<HubConnection> c)
{
    PipeIo::UniqueHandle ioEvent = PipeIo::MakeEvent();
    if (ioEvent.Valid()) {
        FrameReader reader(c->pipe.Get(), ioEvent.Get());
        // Memory that runs out for a frame (its body, its copy for the target, a table
        // entry) closes this connection only.
        try {
            for (;;) {
                IpcWire::Header h;
                std::vector<char> body;
                IpcWire::Defect defect = IpcWire::Defect::None;
                // closeEvent ends a blocked read when the writer closes the connection, and
                // stopEvent ends it when the hub stops.
                const FrameReader::Result r = reader.Next(h, body, defect, {c->closeEvent.Get(), stopEvent.Get()});
                if (r == FrameReader::Result::Bad) {
                    Note(Event::BadFrame, std::wstring(IpcWire::DefectName(defect)) + L" on connection " +
                                              std::to_wstring(c->id));
                } else if (r == FrameReader::Result::Cut) {
                    Note(Event::BadFrame, L"cut mid-frame on connection " + std::to_wstring(c->id));
                }
                if (r != FrameReader::Result::Frame) {
                    break; // also closed by the client, by the writer or by Stop
                }
                OnFrame(*c, h, body);
            }
        } catch (const std::exception&) {
            IpcLog::Write(IpcLog::Error, kTag, L"out of memory for a frame, closing the connection",
                          L"IpcHub::RunReader");
        }
    }
    // closeEvent lets the writer leave its wait. Joining the writer before the disconnect means no
    // write is still using the pipe when it closes.
    SetEvent(c->closeEvent.Get());
    if (c->writer.joinable()) {
        c->writer.join();
    }
    DisconnectNamedPipe(c->pipe.Get());
    c->pipe.Reset();
    // Drop comes last, after the pipe has been closed and the writer has finished.
    Drop(c);
}
