#pragma once
// Helpers for the result dialog tests. The test thread is the UI thread: the fixture makes
// it the toolkit's main queue thread, and the helpers pump its messages.
#include "progress/FileDragDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dialog_test {

inline void PumpPending()
{
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Pumps until `done` or the timeout; returns done().
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        PumpPending();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

inline void PumpFor(std::chrono::milliseconds duration)
{
    PumpUntil([] { return false; }, duration);
}

// Every dialog window of this thread, in no particular order.
inline std::vector<HWND> DialogWindows()
{
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            if (std::wstring(className) == L"FileDragDlg") {
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Pumps until a visible dialog window of this thread exists and returns its object (null on
// timeout). Only this thread's windows count: tests in other processes open dialogs too.
inline FileDragDlg* WaitForDialog()
{
    HWND window = nullptr;
    PumpUntil([&] {
        const std::vector<HWND> windows = DialogWindows();
        window = windows.empty() ? nullptr : windows.front();
        return window != nullptr && IsWindowVisible(window);
    });
    return FileDragDlg::FromHandle(window);
}

inline DuiLib::CControlUI* Control(FileDragDlg* dialog, const wchar_t* name)
{
    return dialog != nullptr ? dialog->GetPaintManager().FindControl(name) : nullptr;
}

inline std::wstring TextOf(FileDragDlg* dialog, const wchar_t* name)
{
    DuiLib::CControlUI* control = Control(dialog, name);
    return control != nullptr ? control->GetText() : L"<missing " + std::wstring(name) + L">";
}

// Shown on screen: the control and every container above it are visible.
inline bool Shown(FileDragDlg* dialog, const wchar_t* name)
{
    DuiLib::CControlUI* control = Control(dialog, name);
    if (control == nullptr) {
        ADD_FAILURE() << "no control named " << std::string(name, name + wcslen(name));
        return false;
    }
    for (; control != nullptr; control = control->GetParent()) {
        if (!control->IsVisible()) {
            return false;
        }
    }
    return true;
}

// A control's centre in client coordinates, after the window has laid itself out.
inline POINT CentreOf(FileDragDlg* dialog, const wchar_t* name)
{
    UpdateWindow(dialog->GetHWND());
    DuiLib::CControlUI* control = Control(dialog, name);
    const RECT rc = control != nullptr ? control->GetPos() : RECT{};
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// A press and a release on the control, as the mouse would deliver them.
inline void Click(FileDragDlg* dialog, const wchar_t* name)
{
    const POINT pt = CentreOf(dialog, name);
    HWND window = dialog->GetHWND();
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

inline int Scale(int n)
{
    return DuiLib::CResourceManager::GetInstance()->Scale(n);
}

inline std::wstring Localised(const wchar_t* id, const wchar_t* value = nullptr)
{
    return value != nullptr ? UIEx::UIStringLocale::GetString(id, value).str()
                            : UIEx::UIStringLocale::GetString(id).str();
}

// Makes this thread the toolkit's UI thread, with English texts.
inline void PrepareUiThread()
{
    DuiLib::UIMainQueue::getInstance();
    UIEx::UIStringLocale::SetLanguage(L"en");
}

// Closes what a test left open and restores the language and scaling.
inline void CloseDialogs()
{
    for (HWND window : DialogWindows()) {
        DestroyWindow(window);
    }
    PumpPending();
    UIEx::UIStringLocale::SetLanguage(L"");
    DuiLib::CResourceManager::GetInstance()->SetDpi(0);
}

class UiThreadTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareUiThread(); }
    void TearDown() override { CloseDialogs(); }
};

} // namespace dialog_test
