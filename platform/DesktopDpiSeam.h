#pragma once
// The seam over the Win32 calls that decide in which pixels a point on the desktop is taken:
// the calling thread's DPI awareness and the desktop list view's client corner. Explorer is
// per-monitor aware, so its list view counts physical pixels; a host that is unaware or
// system aware sees logical ones unless the thread switches for the moment it reads.
//
// Threads: Get() may be called from any thread; a seam replaced by Install() stays alive
// until its last caller is done. The awareness calls act on the calling thread only.
#include <windows.h>

#include <memory>
#include <utility>

class DesktopDpiSeam {
public:
    virtual ~DesktopDpiSeam() = default;

    // SetThreadDpiAwarenessContext(per-monitor v2), loaded at run time: the previous context,
    // or null when this system has no such call (before Windows 10 1607).
    virtual DPI_AWARENESS_CONTEXT EnterPerMonitorAware() = 0;
    virtual void RestoreAwareness(DPI_AWARENESS_CONTEXT previous) = 0;
    // The screen point of the desktop list view's client (0, 0), in the calling thread's
    // current awareness; false when no desktop list view is found.
    virtual bool DesktopListViewCorner(POINT& corner) = 0;

    // The seam in use; the Win32 one unless a test installed another.
    static std::shared_ptr<DesktopDpiSeam> Get();
    // Installs `seam`; null restores the Win32 one.
    static void Install(std::shared_ptr<DesktopDpiSeam> seam);
};

// The real calls.
class Win32DesktopDpiSeam : public DesktopDpiSeam {
public:
    DPI_AWARENESS_CONTEXT EnterPerMonitorAware() override;
    void RestoreAwareness(DPI_AWARENESS_CONTEXT previous) override;
    bool DesktopListViewCorner(POINT& corner) override;
};

// Per-monitor-v2 awareness on this thread for the scope's life; restores the previous one.
class ScopedPerMonitorAwareness {
public:
    explicit ScopedPerMonitorAwareness(std::shared_ptr<DesktopDpiSeam> dpiSeam)
        : seam(std::move(dpiSeam)), previous(seam->EnterPerMonitorAware())
    {
    }
    ~ScopedPerMonitorAwareness()
    {
        if (previous != nullptr) {
            seam->RestoreAwareness(previous);
        }
    }
    ScopedPerMonitorAwareness(const ScopedPerMonitorAwareness&) = delete;
    ScopedPerMonitorAwareness& operator=(const ScopedPerMonitorAwareness&) = delete;
    // False when the thread kept its own awareness (the call is missing or refused).
    bool Active() const { return previous != nullptr; }

private:
    std::shared_ptr<DesktopDpiSeam> seam;
    DPI_AWARENESS_CONTEXT previous;
};
