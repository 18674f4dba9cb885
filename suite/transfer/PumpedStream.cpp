// A Stream whose two directions run on threads of their own over a bounded ring of reusable
// buffers each way. The caller seals records straight into the writer's buffers (ReserveWrite),
// and its writes return as soon as their bytes are queued, so reading
// the file and sealing the next record overlap the previous one on the wire; reads come from
// bytes already fetched, so opening a record overlaps the arrival of the next. Reading ahead
// also lets a sender see at once that the receiver spoke or left (WatchIncoming).
//
// Threading: one caller thread at a time (as for any Stream); the reader and writer threads
// are internal and joined before the inner stream is closed.
#include "Overlapped.h"
#include "SlimSync.h"
#include "TransferErrors.h"
#include "Transport.h"
#include "core/TransferRecords.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace TransferModule {
namespace {

using Detail::EventOwner;

// A slot holds the largest sealed record with its length (a data record of the largest block)
// and then some small ones; two a direction overlap the caller with the wire. More would only
// let a sender run further ahead of a slow receiver and wait longer for its Done.
constexpr uint32_t kSlotSize = 4 + Wire::kMaxSealed + 64 * 1024;
constexpr size_t kSlots = 2;
// An open slot goes to the writer once it holds this much: small records are gathered into
// one socket write, a large one goes out as soon as it is sealed.
constexpr uint32_t kPublishAt = 256 * 1024;
// A normal close lets what is queued (at most an Abort or Done) go out, briefly.
constexpr uint32_t kDrainMs = 1000;

struct Slot {
    std::vector<uint8_t> bytes;
    uint32_t used = 0;
    uint32_t start = 0;
};

class Ring {
public:
    Ring() : slots(kSlots)
    {
        for (Slot& s : slots) s.bytes.resize(kSlotSize);
    }
    bool Full() const { return count == slots.size(); }
    bool Empty() const { return count == 0; }
    Slot& Front() { return slots[head]; }
    // The next free one; popping the front leaves it where it is.
    Slot& Back() { return slots[(head + count) % slots.size()]; }
    void Push() { ++count; }
    void Pop()
    {
        head = (head + 1) % slots.size();
        --count;
    }

private:
    std::vector<Slot> slots;
    size_t head = 0;
    size_t count = 0;
};

class PumpedStream : public Stream {
public:
    PumpedStream(std::unique_ptr<Stream> stream, HANDLE callerCancel) : inner(std::move(stream)), cancel(callerCancel)
    {
        inner->SetCancel(stop.Get());
        reader = std::thread([this] { ReadLoop(); });
        writer = std::thread([this] { WriteLoop(); });
    }

    ~PumpedStream() override
    {
        if (!inner) return;
        // A cancelled caller has nothing more to say.
        if (!Detail::Cancelled(cancel)) Drain(kDrainMs);
        StopThreads();
    }

    // The time limit counts silence: it starts again whenever the other side takes queued
    // bytes, so a sender whose receiver is still working through them keeps waiting.
    uint32_t ReadSome(void* buffer, uint32_t length, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = 0;
        if (Detail::Cancelled(cancel)) return ErrCancelled;
        std::unique_lock<SlimMutex> guard(lock);
        auto quietSince = std::chrono::steady_clock::now();
        uint64_t seenProgress = outProgress;
        for (;;) {
            if (!incoming.Empty()) {
                Slot& s = incoming.Front();
                const uint32_t take = s.used - s.start < length ? s.used - s.start : length;
                memcpy(buffer, s.bytes.data() + s.start, take);
                s.start += take;
                if (s.start == s.used) {
                    incoming.Pop();
                    if (readerWaits) space.notify_one();
                }
                *got = take;
                return 0;
            }
            if (inEnded) return inError;
            uint32_t waitMs = timeoutMs;
            if (timeoutMs != INFINITE) {
                const auto now = std::chrono::steady_clock::now();
                if (outProgress != seenProgress) {
                    seenProgress = outProgress;
                    quietSince = now;
                }
                const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - quietSince).count();
                if (quiet >= timeoutMs) return ErrTimeout;
                waitMs = timeoutMs - static_cast<uint32_t>(quiet);
            }
            const uint32_t result = Wait(guard, true, !outgoing.Empty(), waitMs);
            if (result != 0 && result != ErrTimeout) return result;
        }
    }

    bool ReadsAhead() const override { return true; }

    uint32_t WriteAll(const void* buffer, uint32_t length, uint32_t timeoutMs) override
    {
        const auto* at = static_cast<const uint8_t*>(buffer);
        while (length > 0) {
            const uint32_t take = length < kPublishAt ? length : kPublishAt;
            uint32_t error = 0;
            uint8_t* room = ReserveWrite(take, timeoutMs, &error);
            if (!room) return error;
            memcpy(room, at, take);
            CommitWrite(take);
            at += take;
            length -= take;
        }
        return FlushWrites(timeoutMs);
    }

    uint8_t* ReserveWrite(uint32_t length, uint32_t timeoutMs, uint32_t* error) override
    {
        *error = 0;
        if (Detail::Cancelled(cancel)) {
            *error = ErrCancelled;
            return nullptr;
        }
        if (length > kSlotSize) {
            *error = ErrProtocol;
            return nullptr;
        }
        std::unique_lock<SlimMutex> guard(lock);
        writeTimeoutMs = timeoutMs;
        for (;;) {
            if (watching) {
                if (!incoming.Empty()) *error = ErrPeerSpoke;
                else if (inEnded) *error = ErrDisconnected;
            }
            if (!*error) *error = outError;
            if (*error) return nullptr;
            if (open) {
                if (openUsed + length <= kSlotSize) return outgoing.Back().bytes.data() + openUsed;
                Publish();
            }
            if (!outgoing.Full()) {
                // The open slot is not in the ring yet: the writer does not touch it while
                // the caller fills it without the lock.
                open = true;
                openUsed = 0;
                return outgoing.Back().bytes.data();
            }
            if (const uint32_t result = Wait(guard, watching, true, timeoutMs)) {
                *error = result;
                return nullptr;
            }
        }
    }

    uint32_t CommitWrite(uint32_t used) override
    {
        std::lock_guard<SlimMutex> guard(lock);
        if (!open || openUsed + used > kSlotSize) return ErrProtocol;
        openUsed += used;
        if (openUsed >= kPublishAt) Publish();
        return 0;
    }

    uint32_t FlushWrites(uint32_t /*timeoutMs*/) override
    {
        std::lock_guard<SlimMutex> guard(lock);
        if (open && openUsed > 0) Publish();
        return outError;
    }

    void CloseGracefully(uint32_t timeoutMs) override
    {
        if (!inner) return;
        const auto start = std::chrono::steady_clock::now();
        Drain(timeoutMs);
        StopThreads();
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const uint32_t left = spent.count() >= timeoutMs ? 0 : timeoutMs - static_cast<uint32_t>(spent.count());
        // Only this thread uses the inner stream now; let a cancel still cut the wait short.
        inner->SetCancel(cancel);
        inner->CloseGracefully(left);
        inner.reset();
    }

    void CloseNow() override
    {
        if (!inner) return;
        StopThreads();
        inner->CloseNow();
        inner.reset();
    }

    void SetCancel(HANDLE event) override { cancel = event; }

    void WatchIncoming(bool on) override
    {
        std::lock_guard<SlimMutex> guard(lock);
        watching = on;
    }

private:
    // Hands the open slot to the writer. Under the lock.
    void Publish()
    {
        Slot& s = outgoing.Back();
        s.used = openUsed;
        s.start = 0;
        outgoing.Push();
        open = false;
        openUsed = 0;
        if (writerWaits) work.notify_one();
    }

    // Waits (lock released) for news from the reader (forIn), the writer (forOut), the
    // caller's cancel or the time limit. Each event is reset under the lock and the other
    // thread sets it under the lock, only while the caller says it waits, so no wake-up is
    // lost and none is spent on a caller that is busy.
    uint32_t Wait(std::unique_lock<SlimMutex>& guard, bool forIn, bool forOut, uint32_t timeoutMs)
    {
        HANDLE waits[3] = {cancel, nullptr, nullptr};
        DWORD n = 1;
        if (forIn) {
            ResetEvent(inChanged.Get());
            waits[n++] = inChanged.Get();
        }
        if (forOut) {
            ResetEvent(outChanged.Get());
            waits[n++] = outChanged.Get();
        }
        callerWaitsIn = forIn;
        callerWaitsOut = forOut;
        guard.unlock();
        const DWORD r = WaitForMultipleObjects(n, waits, FALSE, timeoutMs);
        guard.lock();
        callerWaitsIn = false;
        callerWaitsOut = false;
        if (r == WAIT_OBJECT_0) return ErrCancelled;
        if (r == WAIT_TIMEOUT) return ErrTimeout;
        if (r == WAIT_FAILED) return GetLastError();
        return 0;
    }

    void ReadLoop()
    {
        std::unique_lock<SlimMutex> guard(lock);
        for (;;) {
            readerWaits = true;
            space.wait(guard, [&] { return stopping || !incoming.Full(); });
            readerWaits = false;
            if (stopping) return;
            Slot& s = incoming.Back();
            guard.unlock();
            uint32_t got = 0;
            // No time limit here: the caller's read applies its own, and stop ends this one.
            const uint32_t result = inner->ReadSome(s.bytes.data(), kSlotSize, &got, INFINITE);
            guard.lock();
            if (result != 0 || got == 0) {
                inEnded = true;
                inError = result;
                if (callerWaitsIn) SetEvent(inChanged.Get());
                return;
            }
            s.used = got;
            s.start = 0;
            incoming.Push();
            if (callerWaitsIn) SetEvent(inChanged.Get());
        }
    }

    void WriteLoop()
    {
        std::unique_lock<SlimMutex> guard(lock);
        for (;;) {
            writerWaits = true;
            work.wait(guard, [&] { return stopping || !outgoing.Empty(); });
            writerWaits = false;
            if (stopping) return;
            Slot& s = outgoing.Front();
            const uint32_t timeoutMs = writeTimeoutMs;
            guard.unlock();
            const uint32_t result = inner->WriteAll(s.bytes.data(), s.used, timeoutMs);
            guard.lock();
            if (result != 0) {
                outError = result;
                if (callerWaitsOut) SetEvent(outChanged.Get());
                if (draining) drained.notify_one();
                return;
            }
            outgoing.Pop();
            ++outProgress;
            if (callerWaitsOut) SetEvent(outChanged.Get());
            if (draining) drained.notify_one();
        }
    }

    // Waits, at most timeoutMs, until everything queued has been written or writing failed.
    void Drain(uint32_t timeoutMs)
    {
        std::unique_lock<SlimMutex> guard(lock);
        if (open && openUsed > 0) Publish();
        draining = true;
        drained.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                         [&] { return outgoing.Empty() || outError != 0; });
        draining = false;
    }

    void StopThreads()
    {
        {
            std::lock_guard<SlimMutex> guard(lock);
            stopping = true;
        }
        space.notify_all();
        work.notify_all();
        // Ends the inner stream's pending calls on both threads.
        SetEvent(stop.Get());
        if (reader.joinable()) reader.join();
        if (writer.joinable()) writer.join();
    }

    std::unique_ptr<Stream> inner;
    HANDLE cancel;
    EventOwner stop;
    EventOwner inChanged;
    EventOwner outChanged;

    SlimMutex lock;
    SlimCondition space;    // the reader waits for a free incoming slot
    SlimCondition work;     // the writer waits for a queued slot
    SlimCondition drained;  // a close waits for the queue to empty
    Ring incoming;
    Ring outgoing;
    bool open = false;  // the caller is filling outgoing.Back()
    uint32_t openUsed = 0;
    uint64_t outProgress = 0;  // slots the writer has handed over
    bool inEnded = false;
    uint32_t inError = 0;
    uint32_t outError = 0;
    uint32_t writeTimeoutMs = 30000;
    bool watching = false;
    bool stopping = false;
    // Who is waiting right now, so that only a waiting thread is woken.
    bool readerWaits = false;
    bool writerWaits = false;
    bool callerWaitsIn = false;
    bool callerWaitsOut = false;
    bool draining = false;
    std::thread reader;
    std::thread writer;
};

} // namespace

std::unique_ptr<Stream> MakePumped(std::unique_ptr<Stream> inner, HANDLE cancel)
{
    return std::make_unique<PumpedStream>(std::move(inner), cancel);
}

} // namespace TransferModule
