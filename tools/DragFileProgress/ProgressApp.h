#pragma once
// The running program: one progress window per kind of peer (DragProgressPad for the
// tablet instance, DragProgressPhone for the phone instance), side by side when both
// transfer at once. A message-only control window takes the channel's messages and hands
// each to the window of the instance the hub says sent it; a later start of the program
// hands its arguments over to this control window (see SingleInstance.h). The program
// ends when its last window is gone.
//
// Threads and lifetime: everything runs on the program's one UI thread. The channel must
// outlive the app; the app's destructor stops the wakes and destroys what is left.
#include "ProgressArgs.h"
#include "ProgressChannel.h"
#include "ProgressWindow.h"

#include <windows.h>

#include <memory>
#include <string>

namespace DragProgress {

// The handover of a later start: WM_COPYDATA to the control window with this tag and the
// UTF-16 words "<isPad> <mode>"; answered TRUE when a window now shows them.
constexpr ULONG_PTR kHandOverTag = 0x44465048;
constexpr const wchar_t* kControlClass = L"DragFileProgressControl";

class ProgressApp {
public:
    // `key` names this program for its pipe (the control window's title).
    ProgressApp(const std::wstring& key, const std::wstring& pipeName, ProgressChannel* channel);
    ~ProgressApp();
    ProgressApp(const ProgressApp&) = delete;
    ProgressApp& operator=(const ProgressApp&) = delete;

    // Creates the control window and the first progress window; false when either fails.
    bool Start(const ProgressArgs& args);

private:
    static LRESULT CALLBACK ControlProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnControlMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Opens the window of this kind, or starts it again when it is up.
    bool Show(bool isPad, bool failMode);
    bool TakeHandOver(const COPYDATASTRUCT& data);
    void Route();
    void OnWindowClosed(ProgressWindow* window);
    std::unique_ptr<ProgressWindow>& Slot(bool isPad) { return windows[isPad ? 1 : 0]; }

    const std::wstring key;
    const std::wstring pipeName;
    ProgressChannel* const channel;
    HWND control = nullptr;
    // [0] the phone's window, [1] the tablet's.
    std::unique_ptr<ProgressWindow> windows[2];
};

} // namespace DragProgress
