#pragma once
// A queue of tasks run in order on the thread that made it, woken through a message-only
// window. Post() may be called from any thread and never waits for the owning thread.
// Tasks posted after that thread has ended (or the window is gone) are dropped.
#include <windows.h>

#include <functional>
#include <memory>

namespace DuiLib::detail {

class UITaskQueue {
public:
    // Creates the message-only window on the calling thread, whose message loop runs the tasks.
    UITaskQueue();
    // On the owning thread the window is destroyed at once; queued tasks are dropped.
    ~UITaskQueue();
    UITaskQueue(const UITaskQueue&) = delete;
    UITaskQueue& operator=(const UITaskQueue&) = delete;

    // False when the task was dropped (no window, or its thread has ended).
    bool Post(std::function<void()> task);
    DWORD ThreadId() const;
    bool IsValid() const;

private:
    struct Core;
    static LRESULT CALLBACK WndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    std::shared_ptr<Core> core;
};

} // namespace DuiLib::detail
