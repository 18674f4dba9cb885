/*
 * Runs queued jobs one at a time, in order, on one worker thread that has OLE initialised, and
 * pumps its messages between jobs. The constructor starts the worker and blocks until OLE is up or
 * has failed. Post appends to the locked deque and sets the auto-reset wake event. The destructor
 * sets stopping, wakes the worker and joins it.
 */
#include "OleDragThread.h"

#include <ole2.h>

#include <memory>
#include <system_error>

namespace Soak {

OleDragThread::OleDragThread() : wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    if (wake == nullptr) {
        return;
    }
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (started == nullptr) {
        return;
    }
    std::unique_ptr<void, EventCloser> startedOwner(started);
    bool oleUp = false;
    try {
        // oleUp lives on the constructor's stack. The wait on started below keeps it in scope
        // until the worker has written it.
        worker = std::thread([this, started, &oleUp] {
            const HRESULT hr = OleInitialize(nullptr);
            oleUp = SUCCEEDED(hr);
            SetEvent(started);
            if (!oleUp) {
                return;
            }
            Run();
            OleUninitialize();
        });
    } catch (const std::system_error&) {
        return;
    }
    WaitForSingleObject(started, INFINITE);
    // ready stays false on every early return above, so Post refuses jobs whenever the worker or
    // OLE did not come up.
    ready = oleUp;
}

OleDragThread::~OleDragThread()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    if (wake) {
        SetEvent(wake.get());
    }
    if (worker.joinable()) {
        worker.join();
    }
}

bool OleDragThread::Post(std::function<void()> job)
{
    if (!ready) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopping) {
            return false;
        }
        jobs.push_back(std::move(job));
    }
    SetEvent(wake.get());
    return true;
}

void OleDragThread::Run()
{
    HANDLE event = wake.get();
    for (;;) {
        // OLE's own windows on this thread get their messages between drags too.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!jobs.empty()) {
                job = std::move(jobs.front());
                jobs.pop_front();
            } else if (stopping) {
                // The worker returns only when stopping is set and the queue is empty, so jobs
                // posted before the destructor still run.
                return;
            }
        }
        if (job) {
            job();
            continue;
        }
        // Wakes on a posted job or on any new message, so neither waits while the thread sleeps.
        MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT);
    }
}

} // namespace Soak
