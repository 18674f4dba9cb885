#pragma once
// Internals of IpcHub shared by its accept loop and its connection threads.
#include "IpcHub.h"
#include "IpcWire.h"
#include "PipeIo.h"
#include "PipeSecurity.h"
#include "SlimSync.h"
#include "core/HubRouter.h"

#include <atomic>
#include <deque>
#include <thread>
#include <unordered_map>
#include <vector>

struct HubConnection {
    uint64_t id = 0;
    PipeIo::UniqueHandle pipe;
    PipeIo::UniqueHandle closeEvent; // manual reset: the connection is ending
    PipeIo::UniqueHandle queueEvent; // auto reset: frames wait in outQueue
    SlimMutex queueLock;
    std::deque<std::vector<char>> outQueue;
    size_t queuedBytes = 0;
    std::thread reader;            // joins `writer` before it ends
    std::thread writer;
    // A frame with nothing queued ahead of it is written by the routing thread itself (no
    // wake-up of the writer); one that does not complete at once is finished by the writer.
    // Under queueLock: `writing` while anyone writes to the pipe, `inWriteCall` while a
    // routing thread is inside WriteFile, `closed` once the writer has ended.
    bool writing = false;
    bool inWriteCall = false;
    bool directPending = false;
    bool closed = false;
    SlimCondition callDone;
    std::vector<char> directFrame;
    DWORD directWritten = 0;
    OVERLAPPED directOv{};
    PipeIo::UniqueHandle directEvent;
};

struct IpcHub::Impl {
    std::wstring pipeName;
    EventSink sink;
    PipeSecurity security;
    DWORD pipeMode = 0;
    PipeIo::UniqueHandle stopEvent;
    PipeIo::UniqueHandle reapEvent; // auto reset: a connection has finished
    PipeIo::UniqueHandle firstInstance;
    std::thread acceptThread;
    bool running = false;

    SlimMutex lock;
    std::unordered_map<uint64_t, std::shared_ptr<HubConnection>> connections;
    IpcWire::HubRouter router; // who receives each frame
    // Ended connections whose threads are not joined yet. Both lists hold room for every
    // connection from the start, so ending one never needs memory; connections and
    // finished together never exceed kMaxConnections.
    std::vector<std::shared_ptr<HubConnection>> finished;
    std::vector<std::shared_ptr<HubConnection>> reaping; // the accept thread's
    uint64_t nextConnectionId = 1;
    // The accept thread's: clients refused since the limit was last reached.
    uint64_t refusedAtLimit = 0;

    void Note(Event e, const std::wstring& detail);
    PipeIo::UniqueHandle CreateInstance(bool first);
    void RunAccept();
    void Reap();
    // Whether one more connection may be served; logs the first refusal at the limit.
    bool Admit();
    void Spawn(PipeIo::UniqueHandle pipe);

    // Connection side (HubConnection.cpp).
    void RunReader(std::shared_ptr<HubConnection> c);
    void RunWriter(std::shared_ptr<HubConnection> c);
    void Enqueue(HubConnection& c, std::vector<char> frame);
    bool TryWriteDirect(HubConnection& c, std::vector<char>& frame);
    bool FinishDirect(HubConnection& c, HANDLE ioEvent);
    void EndWrites(HubConnection& c);
    void OnFrame(HubConnection& c, const IpcWire::Header& h, std::vector<char>& body);
    void Drop(const std::shared_ptr<HubConnection>& c);
};
