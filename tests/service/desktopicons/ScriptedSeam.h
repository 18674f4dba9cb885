/*
 * Keeps a cursor and a map of system metrics behind one mutex, so a test thread can script them
 * while service threads read them through the InputSeam overrides. SetVirtualScreen and SetCursor
 * write the values, and CursorPos and Metric read them back. The other overrides return fixed
 * answers: no window, no key down, no disk free space, and foreground action allowed.
 */
#pragma once
// An input seam whose cursor and screen metrics the test chooses.
#include "platform/InputSeam.h"

#include <map>
#include <mutex>

class ScriptedSeam : public InputSeam {
public:
    // A virtual desktop with its corner at (left, top).
    void SetVirtualScreen(int left, int top, int width, int height)
    {
        std::lock_guard<std::mutex> guard(lock);
        metrics[SM_XVIRTUALSCREEN] = left;
        metrics[SM_YVIRTUALSCREEN] = top;
        metrics[SM_CXVIRTUALSCREEN] = width;
        metrics[SM_CYVIRTUALSCREEN] = height;
    }
    void SetCursor(int x, int y)
    {
        std::lock_guard<std::mutex> guard(lock);
        cursor = POINT{x, y};
    }

    bool CursorPos(POINT& point) override
    {
        std::lock_guard<std::mutex> guard(lock);
        point = cursor;
        return true;
    }
    bool MoveCursor(int, int) override { return true; }
    SHORT AsyncKeyState(int) override { return 0; }
    void MouseEvent(DWORD, DWORD, DWORD, DWORD, ULONG_PTR) override {}
    HWND WindowAt(POINT) override { return nullptr; }
    std::wstring ClassNameOf(HWND) override { return {}; }
    int Metric(int index) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = metrics.find(index);
        // Any index not yet set reads as 0, including the four virtual-screen metrics before
        // SetVirtualScreen has run.
        return it == metrics.end() ? 0 : it->second;
    }
    bool DiskFreeSpace(const std::wstring&, uint64_t&) override { return false; }
    bool MayActOnForegroundProcess() override { return true; }

private:
    std::mutex lock;
    POINT cursor{};
    std::map<int, int> metrics;
};
