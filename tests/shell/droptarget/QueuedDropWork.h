#pragma once
// The drop queues its release check on the UI task queue; in these tests the test's thread
// is the UI thread, so it makes the queue and runs what a drop left in it.
#include "DuiLib.h"

#include <windows.h>

// The queue belongs to its first caller's thread.
inline void OwnTheUiQueue() { DuiLib::UIMainQueue::getInstance(); }

// Runs the work a drop queued, as the UI thread's message loop would once the drop returned.
inline void RunQueuedDropWork()
{
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
