#pragma once
// One thread with OLE initialised for all the soak's PC-side drags, as the shell runs every
// drag from one UI thread: a new apartment per drag would measure OLE's start and end
// instead of the module. It pumps its messages while it waits for the next job.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Soak {

class OleDragThread {
public:
    OleDragThread();
    ~OleDragThread();
    OleDragThread(const OleDragThread&) = delete;
    OleDragThread& operator=(const OleDragThread&) = delete;

    // False when the thread or OLE on it did not start.
    bool Ready() const { return ready; }
    // Runs `job` on the thread, after the jobs before it; false when the thread is gone.
    bool Post(std::function<void()> job);

private:
    void Run();

    struct EventCloser {
        void operator()(HANDLE handle) const { CloseHandle(handle); }
    };
    std::unique_ptr<void, EventCloser> wake;
    std::mutex lock;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool ready = false;
    std::thread worker;
};

} // namespace Soak
