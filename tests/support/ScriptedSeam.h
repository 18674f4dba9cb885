#pragma once
// The input seam whose answers a test chooses, for every test that needs one. What the test
// did not script falls through to Win32 (the window under a point, screen metrics, free disk
// space), so a real created window still works with it, or, for tests that must not depend on
// the display, answers nothing (null window, metric 0, no disk). A synthesised press or
// release changes the scripted button state, as a real one would.
#include "platform/InputSeam.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

struct MouseInput {
    DWORD flags;
    DWORD dx;
    DWORD dy;
    DWORD data;
    ULONG_PTR extraInfo;
    bool operator==(const MouseInput& other) const
    {
        return flags == other.flags && dx == other.dx && dy == other.dy && data == other.data &&
               extraInfo == other.extraInfo;
    }
};

inline std::ostream& operator<<(std::ostream& out, const MouseInput& m)
{
    return out << "{flags " << m.flags << ", " << m.dx << ", " << m.dy << ", " << m.data << ", 0x" << std::hex
               << m.extraInfo << std::dec << "}";
}

// What an answer the test did not script is.
enum class Unscripted { FromWin32, Neutral };

class ScriptedSeam : public InputSeam {
public:
    explicit ScriptedSeam(Unscripted unscripted = Unscripted::FromWin32) : unscripted(unscripted)
    {
        if (unscripted == Unscripted::Neutral) {
            cursor = {POINT{0, 0}};
        }
    }

    // Cursor answers in order; the last one repeats.
    void SetCursor(std::vector<POINT> answers)
    {
        std::lock_guard<std::mutex> guard(lock);
        cursor = std::move(answers);
        cursorReads = 0;
    }
    void SetCursor(int x, int y) { SetCursor({POINT{x, y}}); }
    void SetButtons(bool left, bool right)
    {
        std::lock_guard<std::mutex> guard(lock);
        keys[VK_LBUTTON] = left ? static_cast<SHORT>(0x8000) : 0;
        keys[VK_RBUTTON] = right ? static_cast<SHORT>(0x8000) : 0;
    }
    void SetKeyState(int virtualKey, SHORT state)
    {
        std::lock_guard<std::mutex> guard(lock);
        keys[virtualKey] = state;
    }
    void SetMetric(int index, int value)
    {
        std::lock_guard<std::mutex> guard(lock);
        metrics[index] = value;
    }
    // A virtual desktop with its corner at (left, top).
    void SetVirtualScreen(int left, int top, int width, int height)
    {
        SetMetric(SM_XVIRTUALSCREEN, left);
        SetMetric(SM_YVIRTUALSCREEN, top);
        SetMetric(SM_CXVIRTUALSCREEN, width);
        SetMetric(SM_CYVIRTUALSCREEN, height);
    }
    void SetDiskFree(uint64_t bytes)
    {
        std::lock_guard<std::mutex> guard(lock);
        diskFree = bytes;
    }
    void SetWindowAt(std::function<HWND(POINT)> answer)
    {
        std::lock_guard<std::mutex> guard(lock);
        windowAt = std::move(answer);
    }
    // Whether the process taking input is within reach: at our level, or above it.
    void SetRunAsUser(bool value)
    {
        SetIntegrity(IntegrityLevel::Of(SECURITY_MANDATORY_MEDIUM_RID),
                     IntegrityLevel::Of(value ? SECURITY_MANDATORY_MEDIUM_RID : SECURITY_MANDATORY_HIGH_RID));
    }
    void SetIntegrity(IntegrityLevel own, IntegrityLevel target)
    {
        std::lock_guard<std::mutex> guard(lock);
        ownLevel = own;
        targetLevel = target;
    }
    // Injected input is recorded but changes nothing, as when Windows drops it.
    void SetSwallowInjection(bool value)
    {
        std::lock_guard<std::mutex> guard(lock);
        swallowInjection = value;
    }
    std::vector<MouseInput> Inputs()
    {
        std::lock_guard<std::mutex> guard(lock);
        return inputs;
    }
    // The flags of every synthesised mouse event, in order.
    std::vector<DWORD> Events()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<DWORD> flags;
        for (const MouseInput& input : inputs) {
            flags.push_back(input.flags);
        }
        return flags;
    }
    std::vector<POINT> Moves()
    {
        std::lock_guard<std::mutex> guard(lock);
        return moves;
    }

    bool CursorPos(POINT& point) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (cursor.empty()) {
            return false;
        }
        point = cursor[std::min(cursorReads, cursor.size() - 1)];
        ++cursorReads;
        return true;
    }
    bool MoveCursor(int x, int y) override
    {
        std::lock_guard<std::mutex> guard(lock);
        POINT p{};
        p.x = x;
        p.y = y;
        moves.push_back(p);
        cursor = {p};
        cursorReads = 0;
        return true;
    }
    SHORT AsyncKeyState(int virtualKey) override
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = keys.find(virtualKey);
        return it == keys.end() ? 0 : it->second;
    }
    void MouseEvent(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) override
    {
        std::lock_guard<std::mutex> guard(lock);
        inputs.push_back({flags, dx, dy, data, extraInfo});
        if (swallowInjection) {
            return;
        }
        if (flags & MOUSEEVENTF_LEFTDOWN) keys[VK_LBUTTON] = static_cast<SHORT>(0x8000);
        if (flags & MOUSEEVENTF_LEFTUP) keys[VK_LBUTTON] = 0;
        if (flags & MOUSEEVENTF_RIGHTDOWN) keys[VK_RBUTTON] = static_cast<SHORT>(0x8000);
        if (flags & MOUSEEVENTF_RIGHTUP) keys[VK_RBUTTON] = 0;
    }
    HWND WindowAt(POINT point) override
    {
        std::function<HWND(POINT)> answer;
        {
            std::lock_guard<std::mutex> guard(lock);
            answer = windowAt;
        }
        if (answer) {
            return answer(point);
        }
        return unscripted == Unscripted::FromWin32 ? ::WindowFromPoint(point) : nullptr;
    }
    std::wstring ClassNameOf(HWND window) override
    {
        return unscripted == Unscripted::FromWin32 ? real.ClassNameOf(window) : std::wstring();
    }
    int Metric(int index) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            auto it = metrics.find(index);
            if (it != metrics.end()) {
                return it->second;
            }
        }
        return unscripted == Unscripted::FromWin32 ? ::GetSystemMetrics(index) : 0;
    }
    bool DiskFreeSpace(const std::wstring& path, uint64_t& availableToCaller) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (diskFree) {
                availableToCaller = *diskFree;
                return true;
            }
        }
        return unscripted == Unscripted::FromWin32 && real.DiskFreeSpace(path, availableToCaller);
    }
    IntegrityLevel OwnIntegrity() override
    {
        std::lock_guard<std::mutex> guard(lock);
        return ownLevel;
    }
    IntegrityLevel InputTargetIntegrity() override
    {
        std::lock_guard<std::mutex> guard(lock);
        return targetLevel;
    }

private:
    const Unscripted unscripted;
    std::mutex lock;
    std::vector<POINT> cursor;
    size_t cursorReads = 0;
    std::vector<POINT> moves;
    std::map<int, SHORT> keys;
    std::map<int, int> metrics;
    std::function<HWND(POINT)> windowAt;
    std::optional<uint64_t> diskFree;
    IntegrityLevel ownLevel = IntegrityLevel::Of(SECURITY_MANDATORY_MEDIUM_RID);
    IntegrityLevel targetLevel = IntegrityLevel::Of(SECURITY_MANDATORY_MEDIUM_RID);
    bool swallowInjection = false;
    std::vector<MouseInput> inputs;
    Win32InputSeam real;
};
