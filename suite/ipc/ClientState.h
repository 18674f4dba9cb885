#pragma once
// Shared state of IPCMessageClient and its two threads (the client's private State
// derives from it). The threads hold the state through a shared_ptr, so a client
// destroyed from inside one of its own handlers leaves the state alive until that
// thread has left.
#include "IPCMessageClient.h"
#include "IpcWire.h"
#include "PipeIo.h"
#include "SlimSync.h"

#include <atomic>
#include <deque>
#include <map>
#include <thread>
#include <unordered_map>
#include <vector>

struct IpcClientState {
    struct Pending {
        bool done = false;
        uint8_t status = IpcWire::StatusOk;
        std::string body;
    };
    struct Incoming {
        IpcWire::Header header;
        std::vector<char> body;
        size_t Cost() const { return body.size() + IpcWire::kHeaderSize; }
    };

    std::wstring pipeName;
    std::atomic<bool> stopping{false};
    PipeIo::UniqueHandle stopEvent; // set once, by the destructor
    std::atomic<uint32_t> nextSeq{1};

    // The reader thread opens and closes `pipe`; writers use it only under writeLock.
    // Lock order: writeLock before lock.
    SlimMutex writeLock;
    PipeIo::UniqueHandle pipe;
    PipeIo::UniqueHandle writeEvent;
    PipeIo::UniqueHandle brokenEvent; // set when the open connection fails
    std::vector<uint16_t> modules;   // the first is the client id

    // Connection state and the calls waiting for a reply.
    SlimMutex lock;
    SlimCondition changed;
    bool connected = false;           // open and first registration acknowledged
    uint32_t awaitedRegisterSeq = 0;  // latest register frame written
    uint32_t ackedRegisterSeq = 0;    // latest register frame acknowledged
    std::map<uint32_t, std::shared_ptr<Pending>> pending;

    // Delivery: handlers are looked up when a frame is taken from the queue. The queue is
    // bounded in bytes (each frame counts its body and its header), so a slow handler and
    // a fast sender cannot grow this process without limit.
    static constexpr size_t kMaxQueuedBytes = 32u * 1024u * 1024u;
    SlimMutex deliverLock;
    SlimCondition deliverWake;
    std::deque<Incoming> queue;
    size_t queuedBytes = 0;
    std::unordered_map<int32_t, std::shared_ptr<const IPCMessageClient::Handler>> handlers;
    bool handlerRunning = false;
    // Set when a handler ends while someone waits for it (WaitIdle); a handle, so the
    // waiting thread can serve its window meanwhile. Left alone when nobody waits, which
    // spares two event calls per message.
    PipeIo::UniqueHandle idleEvent;
    int idleWaiters = 0;
    std::atomic<DWORD> deliveryThreadId{0};
    // Touched by the reader thread only: frames refused since the queue last had room.
    uint64_t refusedWhileFull = 0;
    // Touched by the delivery thread only.
    bool inRequest = false;
    std::string reply;

    std::thread reader;
    std::thread delivery;

    bool OnDeliveryThread() const { return GetCurrentThreadId() == deliveryThreadId.load(); }
    // Writes one frame on the open connection; false when there is none or it fails.
    bool WriteFrame(const std::vector<char>& frame);
    // Under writeLock: sends a register frame and records it as awaited.
    bool WriteRegisterLocked(uint16_t module);
};

namespace IpcClientThreads {
void RunReader(std::shared_ptr<IpcClientState> s);
void RunDelivery(std::shared_ptr<IpcClientState> s);
}
