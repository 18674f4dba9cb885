#pragma once
// Watches the suite's screen-process exit event for one started instance and, when it is
// set, ends the host's message loop (WM_QUIT to the UI thread).
//
// The event is one for all hosts: made manual-reset, one set ends every host and none
// resets it. An existing event is opened for waiting only; a missing one is made private to
// the user. One whose owner is neither the user nor SYSTEM is not watched (logged once).
//
// Threads: Start and Stop on the controller's thread. The watch thread is owned: Stop ends
// the wait and joins it, so nothing of it runs once Stop has returned.
#include "platform/Scoped.h"

#include <windows.h>

#include <thread>

class ExitWatcher {
public:
    static constexpr const wchar_t* kEventName = L"Global\\QxExScreen.exe";

    ExitWatcher() = default;
    ~ExitWatcher() { Stop(); }
    ExitWatcher(const ExitWatcher&) = delete;
    ExitWatcher& operator=(const ExitWatcher&) = delete;

    // Starts watching (a running watch is stopped first); false when the event is refused
    // or cannot be had, and then the host goes on without it.
    bool Start(DWORD uiThread);
    void Stop();
    bool Watching() const { return thread.joinable(); }

    // The exit event opened for waiting, or made; null (logged) when refused or failed.
    static UniqueHandle OpenOrCreate();

private:
    UniqueHandle stopEvent;
    std::thread thread;
};
