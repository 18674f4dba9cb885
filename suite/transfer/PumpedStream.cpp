// A Stream whose two directions run on threads of their own over a bounded ring of reusable
// buffers each way. The caller's writes return as soon as their bytes are queued, so reading
// the file and sealing the next record overlap the previous one on the wire; reads come from
// bytes already fetched, so opening a record overlaps the arrival of the next. Reading ahead
// also lets a sender see at once that the receiver spoke or left (WatchIncoming).
//
// Threading: one caller thread at a time (as for any Stream); the reader and writer threads
// are internal and joined before the inner stream is closed.
#include "Overlapped.h"
#include "TransferErrors.h"
#include "Transport.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace TransferModule {
namespace {

using Detail::EventOwner;

// 256 KiB matches the largest data record the engine sends. Two slots a direction are enough
// to overlap the caller with the wire; more would only let a sender run further ahead of a
// slow receiver (many small files on a slow disk) and wait longer for its Done.
constexpr uint32_t kSlotSize = 256 * 1024;
constexpr size_t kSlots = 2;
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
    Slot& Back() { return slots[(head + count) % slots.size()]; }  // the next free one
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

    uint32_t ReadSome(void* buffer, uint32_t length, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = 0;
        if (Detail::Cancelled(cancel)) return ErrCancelled;
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            if (!incoming.Empty()) {
                Slot& s = incoming.Front();
                const uint32_t take = s.used - s.start < length ? s.used - s.start : length;
                memcpy(buffer, s.bytes.data() + s.start, take);
                s.start += take;
                if (s.start == s.used) {
                    incoming.Pop();
                    space.notify_all();
                }
                *got = take;
                return 0;
            }
            if (inEnded) return inError;
            if (const uint32_t result = Wait(guard, inChanged.Get(), nullptr, timeoutMs)) return result;
        }
    }

    uint32_t WriteAll(const void* buffer, uint32_t length, uint32_t timeoutMs) override
    {
        if (Detail::Cancelled(cancel)) return ErrCancelled;
        const auto* at = static_cast<const uint8_t*>(buffer);
        std::unique_lock<std::mutex> guard(lock);
        writeTimeoutMs = timeoutMs;
        while (length > 0) {
            if (watching) {
                if (!incoming.Empty()) return ErrPeerSpoke;
                if (inEnded) return ErrDisconnected;
            }
            if (outError) return outError;
            if (outgoing.Full()) {
                if (const uint32_t result = Wait(guard, outChanged.Get(), watching ? inChanged.Get() : nullptr,
                                                 timeoutMs)) {
                    return result;
                }
                continue;
            }
            Slot& s = outgoing.Back();
            const uint32_t take = length < kSlotSize ? length : kSlotSize;
            // The slot is not yet in the ring: nobody else touches it while we copy.
            guard.unlock();
            memcpy(s.bytes.data(), at, take);
            guard.lock();
            s.used = take;
            outgoing.Push();
            work.notify_all();
            at += take;
            length -= take;
        }
        return 0;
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
        std::lock_guard<std::mutex> guard(lock);
        watching = on;
    }

private:
    // Waits (lock released) for one of the events, the caller's cancel or the time limit.
    // Each event is reset under the lock before the wait, and set by the other thread under
    // the lock after its change, so no wake-up is lost.
    uint32_t Wait(std::unique_lock<std::mutex>& guard, HANDLE first, HANDLE second, uint32_t timeoutMs)
    {
        ResetEvent(first);
        if (second) ResetEvent(second);
        guard.unlock();
        HANDLE waits[3] = {cancel, first, second};
        const DWORD r = WaitForMultipleObjects(second ? 3 : 2, waits, FALSE, timeoutMs);
        guard.lock();
        if (r == WAIT_OBJECT_0) return ErrCancelled;
        if (r == WAIT_TIMEOUT) return ErrTimeout;
        if (r == WAIT_FAILED) return GetLastError();
        return 0;
    }

    void ReadLoop()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            space.wait(guard, [&] { return stopping || !incoming.Full(); });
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
                SetEvent(inChanged.Get());
                return;
            }
            s.used = got;
            s.start = 0;
            incoming.Push();
            SetEvent(inChanged.Get());
        }
    }

    void WriteLoop()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            work.wait(guard, [&] { return stopping || !outgoing.Empty(); });
            if (stopping) return;
            Slot& s = outgoing.Front();
            const uint32_t timeoutMs = writeTimeoutMs;
            guard.unlock();
            const uint32_t result = inner->WriteAll(s.bytes.data(), s.used, timeoutMs);
            guard.lock();
            if (result != 0) {
                outError = result;
                SetEvent(outChanged.Get());
                return;
            }
            outgoing.Pop();
            SetEvent(outChanged.Get());
            drained.notify_all();
        }
    }

    // Waits, at most timeoutMs, until everything queued has been written or writing failed.
    void Drain(uint32_t timeoutMs)
    {
        std::unique_lock<std::mutex> guard(lock);
        drained.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                         [&] { return outgoing.Empty() || outError != 0; });
    }

    void StopThreads()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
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

    std::mutex lock;
    std::condition_variable space;    // the reader waits for a free incoming slot
    std::condition_variable work;     // the writer waits for a queued slot
    std::condition_variable drained;  // a close waits for the queue to empty
    Ring incoming;
    Ring outgoing;
    bool inEnded = false;
    uint32_t inError = 0;
    uint32_t outError = 0;
    uint32_t writeTimeoutMs = 30000;
    bool watching = false;
    bool stopping = false;
    std::thread reader;
    std::thread writer;
};

} // namespace

std::unique_ptr<Stream> MakePumped(std::unique_ptr<Stream> inner, HANDLE cancel)
{
    return std::make_unique<PumpedStream>(std::move(inner), cancel);
}

} // namespace TransferModule
