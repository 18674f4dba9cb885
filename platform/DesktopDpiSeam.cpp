#include "platform/DesktopDpiSeam.h"

#include <mutex>

namespace {

std::mutex seamLock;
std::shared_ptr<DesktopDpiSeam> installedSeam;

using SetAwarenessFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

// user32 stays loaded for the process's life, so the address never goes stale.
SetAwarenessFn SetAwareness()
{
    static const SetAwarenessFn function = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 != nullptr ? reinterpret_cast<SetAwarenessFn>(
                                       reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")))
                                 : nullptr;
    }();
    return function;
}

// The list view under the desktop's shell view: in Progman, or in the WorkerW that Explorer
// moves it to while a slideshow wallpaper runs.
HWND FindDesktopListView()
{
    HWND defView = FindWindowExW(FindWindowW(L"Progman", nullptr), nullptr, L"SHELLDLL_DefView", nullptr);
    for (HWND worker = nullptr; defView == nullptr;) {
        worker = FindWindowExW(nullptr, worker, L"WorkerW", nullptr);
        if (worker == nullptr) {
            return nullptr;
        }
        defView = FindWindowExW(worker, nullptr, L"SHELLDLL_DefView", nullptr);
    }
    return FindWindowExW(defView, nullptr, L"SysListView32", nullptr);
}

} // namespace

std::shared_ptr<DesktopDpiSeam> DesktopDpiSeam::Get()
{
    std::lock_guard<std::mutex> guard(seamLock);
    if (!installedSeam) {
        installedSeam = std::make_shared<Win32DesktopDpiSeam>();
    }
    return installedSeam;
}

void DesktopDpiSeam::Install(std::shared_ptr<DesktopDpiSeam> seam)
{
    std::shared_ptr<DesktopDpiSeam> previous;
    {
        std::lock_guard<std::mutex> guard(seamLock);
        previous = std::move(installedSeam);
        installedSeam = seam ? std::move(seam) : std::make_shared<Win32DesktopDpiSeam>();
    }
    // `previous` goes away outside the lock.
}

DPI_AWARENESS_CONTEXT Win32DesktopDpiSeam::EnterPerMonitorAware()
{
    const SetAwarenessFn set = SetAwareness();
    return set != nullptr ? set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) : nullptr;
}

void Win32DesktopDpiSeam::RestoreAwareness(DPI_AWARENESS_CONTEXT previous)
{
    const SetAwarenessFn set = SetAwareness();
    if (set != nullptr && previous != nullptr) {
        set(previous);
    }
}

bool Win32DesktopDpiSeam::DesktopListViewCorner(POINT& corner)
{
    HWND listView = FindDesktopListView();
    POINT origin{0, 0};
    if (listView == nullptr || !ClientToScreen(listView, &origin)) {
        return false;
    }
    corner = origin;
    return true;
}
