#pragma once
// The narrow seam over the Win32 input and desktop calls whose answers a test must be able
// to choose: the cursor, the buttons, synthesised mouse input, the window under a point,
// screen metrics, free disk space and the integrity levels that decide where input may be
// injected. Everything else calls Win32 directly.
//
// Threads: Get() may be called from any thread; it hands out a shared reference copied under
// a lock, so a seam replaced by Install() stays alive until its last caller is done.
#include "platform/InputRoute.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

// The extra-info mark on every mouse event that the module synthesises.
constexpr ULONG_PTR InjectedEventTag = 0x27BA2E93;

class InputSeam {
public:
    virtual ~InputSeam() = default;

    // GetCursorPos / SetCursorPos.
    virtual bool CursorPos(POINT& point) = 0;
    virtual bool MoveCursor(int x, int y) = 0;
    // GetAsyncKeyState.
    virtual SHORT AsyncKeyState(int virtualKey) = 0;
    // mouse_event.
    virtual void MouseEvent(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) = 0;
    // WindowFromPoint and GetClassNameW.
    virtual HWND WindowAt(POINT point) = 0;
    virtual std::wstring ClassNameOf(HWND window) = 0;
    // GetSystemMetrics (SM_SWAPBUTTON, the screen and the virtual screen).
    virtual int Metric(int index) = 0;
    // GetDiskFreeSpaceExW: the bytes available to the caller under `path`.
    virtual bool DiskFreeSpace(const std::wstring& path, uint64_t& availableToCaller) = 0;
    // This process's integrity level, and that of the process owning the window that takes
    // mouse input now (InputTargetWindow).
    virtual IntegrityLevel OwnIntegrity() = 0;
    virtual IntegrityLevel InputTargetIntegrity() = 0;

    // Whether input injected here reaches the window that takes it now.
    bool InjectsLocally() { return RouteInput(OwnIntegrity(), InputTargetIntegrity()) == InputRoute::Local; }

    // The seam in use; the Win32 one unless a test installed another.
    static std::shared_ptr<InputSeam> Get();
    // Installs `seam`; null restores the Win32 one.
    static void Install(std::shared_ptr<InputSeam> seam);
};

// The real calls.
class Win32InputSeam : public InputSeam {
public:
    bool CursorPos(POINT& point) override;
    bool MoveCursor(int x, int y) override;
    SHORT AsyncKeyState(int virtualKey) override;
    void MouseEvent(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) override;
    HWND WindowAt(POINT point) override;
    std::wstring ClassNameOf(HWND window) override;
    int Metric(int index) override;
    bool DiskFreeSpace(const std::wstring& path, uint64_t& availableToCaller) override;
    IntegrityLevel OwnIntegrity() override;
    IntegrityLevel InputTargetIntegrity() override;
};
