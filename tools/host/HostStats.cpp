/*
 * Answers stats requests: an event named after the process id wakes a detached thread, which
 * prints one line of the process's own counts each time the event is set.
 */
#include "HostStats.h"

#include "ProcessCounts.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

namespace HostStats {

namespace {

void PrintStats()
{
    const std::string line = ProcessCounts::FormatLine(ProcessCounts::ReadOwn());
    std::fputs(line.c_str(), stdout);
}

} // namespace

bool StartAnswering()
{
    const std::wstring name = L"BasicDragHostStats-" + std::to_wstring(GetCurrentProcessId());
    // FALSE for manual reset makes the event auto-reset, so each SetEvent yields exactly one
    // printed line.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    if (event == nullptr) {
        return false;
    }
    try {
        // Lives as long as the process; the event with it.
        std::thread([event] {
            while (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
                PrintStats();
            }
        }).detach();
    } catch (const std::system_error&) {
        CloseHandle(event);
        return false;
    }
    return true;
}

} // namespace HostStats
