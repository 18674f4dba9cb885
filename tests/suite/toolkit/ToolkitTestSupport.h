#pragma once
// Helpers for the toolkit tests: message pumping and a window built from a test layout.
#include "DuiLib.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace toolkit_test {

// Pumps this thread's messages until `done` is true or `timeout` passes; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

inline void PumpPending()
{
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class TestWindow : public DuiLib::WindowImplBase {
public:
    explicit TestWindow(std::wstring skin = L"layout\\test_toolkit_window.xml") : skin(std::move(skin)) {}

    std::vector<std::wstring> clicks;
    int initCalls = 0;
    bool controlsExistedInInit = false;

    DuiLib::CPaintManagerUI& Manager() { return m_pm; }

    // Creates the window shown at (x, y), topmost, without taking focus.
    HWND CreateAt(int x, int y)
    {
        HWND window = Create(nullptr, L"toolkit test", WS_POPUP, WS_EX_TOPMOST, x, y, 10, 10);
        if (window != nullptr) {
            SetWindowPos(window, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
            ShowWindow(true, false);
            UpdateWindow(window);
            PumpPending();
        }
        return window;
    }

protected:
    const wchar_t* GetWindowClassName() const override { return L"toolkit_test_window"; }
    std::wstring GetSkinFile() override { return skin; }
    void InitWindow() override
    {
        ++initCalls;
        controlsExistedInInit = m_pm.FindControl(L"ok_button") != nullptr && m_pm.FindControl(L"root") != nullptr;
    }
    void OnClick(DuiLib::CControlUI* control) override { clicks.push_back(control->GetName()); }

private:
    std::wstring skin;
};

// The centre of a control in client coordinates.
inline POINT Centre(const DuiLib::CControlUI* control)
{
    const RECT rc = control->GetPos();
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

} // namespace toolkit_test
