/*
 * Input seam with scripted answers, used by the input tests. Every setter and answer takes the one
 * mutex, so scripting from a test thread and reading from service threads do not race. MouseEvent
 * records each call and moves the scripted button state, so a later AsyncKeyState sees the press.
 * MoveCursor records the point and also replaces the cursor script with it. ClassNameOf and
 * DiskFreeSpace always go to the real Win32 seam.
 */
#pragma once
// An input seam whose answers the test chooses. Unset answers fall through to Win32 (the
// window under a point, screen metrics), so a real created window still works with it.
// A synthesised press or release changes the scripted button state, as a real one would.
#include "platform/InputSeam.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <vector>

// The arguments of one MouseEvent call, in order.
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

class ScriptedSeam : public InputSeam {
public:
    // Cursor answers in order; the last one repeats.
    void SetCursor(std::vector<POINT> answers)
    {
        std::lock_guard<std::mutex> guard(lock);
        cursor = std::move(answers);
        cursorReads = 0;
    }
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
    void SetWindowAt(std::function<HWND(POINT)> answer)
    {
        std::lock_guard<std::mutex> guard(lock);
        windowAt = std::move(answer);
    }
    void SetRunAsUser(bool value)
    {
        std::lock_guard<std::mutex> guard(lock);
        runAsUser = value;
    }
    std::vector<MouseInput> Inputs()
    {
        std::lock_guard<std::mutex> guard(lock);
        return inputs;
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
        // Reads past the end repeat the last answer. With {A, B} the reads return A, B, B, B. An
        // empty script makes every read fail.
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
        // The script becomes just the new point, so every later read returns it, as after a real
        // move.
        cursor = {p};
        cursorReads = 0;
        return true;
    }
    SHORT AsyncKeyState(int virtualKey) override
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = keys.find(virtualKey);
        // An unscripted key reads as 0, not pressed. 0x8000 is the pressed bit, as
        // GetAsyncKeyState reports it.
        return it == keys.end() ? 0 : it->second;
    }
    void MouseEvent(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo) override
    {
        std::lock_guard<std::mutex> guard(lock);
        inputs.push_back({flags, dx, dy, data, extraInfo});
        // Only the down and up flags change the button state. Any other flags are only recorded.
        if (flags & MOUSEEVENTF_LEFTDOWN) keys[VK_LBUTTON] = static_cast<SHORT>(0x8000);
        if (flags & MOUSEEVENTF_LEFTUP) keys[VK_LBUTTON] = 0;
        if (flags & MOUSEEVENTF_RIGHTDOWN) keys[VK_RBUTTON] = static_cast<SHORT>(0x8000);
        if (flags & MOUSEEVENTF_RIGHTUP) keys[VK_RBUTTON] = 0;
    }
    HWND WindowAt(POINT point) override
    {
        // The answer is copied under the lock and called outside it, so an answer function may
        // call the setters.
        std::function<HWND(POINT)> answer;
        {
            std::lock_guard<std::mutex> guard(lock);
            answer = windowAt;
        }
        return answer ? answer(point) : ::WindowFromPoint(point);
    }
    std::wstring ClassNameOf(HWND window) override { return real.ClassNameOf(window); }
    // A scripted value wins. Otherwise the real metric is read after the lock has been released.
    int Metric(int index) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            auto it = metrics.find(index);
            if (it != metrics.end()) {
                return it->second;
            }
        }
        return ::GetSystemMetrics(index);
    }
    bool DiskFreeSpace(const std::wstring& path, uint64_t& availableToCaller) override
    {
        return real.DiskFreeSpace(path, availableToCaller);
    }
    bool MayActOnForegroundProcess() override
    {
        std::lock_guard<std::mutex> guard(lock);
        return runAsUser;
    }

private:
    std::mutex lock;
    std::vector<POINT> cursor;
    size_t cursorReads = 0;
    std::vector<POINT> moves;
    std::map<int, SHORT> keys;
    std::map<int, int> metrics;
    std::function<HWND(POINT)> windowAt;
    // Defaults to true, so acting on the foreground process is allowed unless a test scripts
    // otherwise.
    bool runAsUser = true;
    std::vector<MouseInput> inputs;
    // The real seam that the unscripted calls go to.
    Win32InputSeam real;
};
