#include "HostSample.h"

#include <psapi.h>
#include <tlhelp32.h>

namespace Soak {

namespace {

struct WindowCount {
    DWORD processId;
    DWORD count;
};

BOOL CALLBACK CountChild(HWND, LPARAM param)
{
    ++reinterpret_cast<WindowCount*>(param)->count;
    return TRUE;
}

BOOL CALLBACK CountTop(HWND window, LPARAM param)
{
    auto* counting = reinterpret_cast<WindowCount*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == counting->processId) {
        ++counting->count;
        EnumChildWindows(window, CountChild, param);
    }
    return TRUE;
}

DWORD ThreadsOf(DWORD processId)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == processId) {
            ++count;
        }
    }
    CloseHandle(snapshot);
    return count;
}

} // namespace

HostSample SampleHost(HANDLE process, DWORD processId)
{
    HostSample sample;
    if (process == nullptr || WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        return sample;
    }
    sample.ok = GetProcessHandleCount(process, &sample.handles) != FALSE;
    sample.gdiObjects = GetGuiResources(process, GR_GDIOBJECTS);
    sample.userObjects = GetGuiResources(process, GR_USEROBJECTS);
    sample.threads = ThreadsOf(processId);
    WindowCount windows{processId, 0};
    EnumWindows(CountTop, reinterpret_cast<LPARAM>(&windows));
    // Message-only windows are not top-level windows of the desktop.
    HWND messageOnly = nullptr;
    while ((messageOnly = FindWindowExW(HWND_MESSAGE, messageOnly, nullptr, nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(messageOnly, &owner);
        windows.count += owner == processId ? 1 : 0;
    }
    sample.windows = windows.count;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory))) {
        sample.privateBytes = memory.PrivateUsage;
    } else {
        sample.ok = false;
    }
    return sample;
}

} // namespace Soak
