/*
 * Hosts the progress program: a message-only control window and two slots for progress windows,
 * one for a phone and one for a tablet. Start creates the control window and opens the first
 * progress window, and only then asks the channel to post a wake message to it. Each wake drains
 * the channel and hands each message to the window of the instance that sent it. Another launch
 * hands its arguments over by WM_COPYDATA, which opens or restarts a window. When the last window
 * closes, the channel is detached, the control window is destroyed and the message loop is told to
 * quit.
 */
#include "ProgressApp.h"

#include "ProgressLog.h"

#include <sstream>
#include <vector>

namespace DragProgress {

namespace {

// The channel is given this id, and the control window answers it with Route.
constexpr UINT WM_DRAGPROGRESS_WAKE = WM_APP + 1;
// Longest handover text: "<isPad> <mode>" is far shorter.
constexpr DWORD kMaxHandOverBytes = 256;

const wchar_t* KindName(bool isPad)
{
    return isPad ? L"tablet" : L"phone";
}

} // namespace

ProgressApp::ProgressApp(const std::wstring& key, const std::wstring& pipeName, ProgressChannel* channel)
    : key(key), pipeName(pipeName), channel(channel)
{
}

ProgressApp::~ProgressApp()
{
    // Detached first, so the channel stops posting to a control window that is about to go.
    if (channel != nullptr) {
        channel->SetWakeWindow(nullptr, 0);
    }
    for (auto& window : windows) {
        if (window && window->GetHWND() != nullptr) {
            // Destroyed here, not later: the object goes with this app.
            DestroyWindow(window->GetHWND());
        }
    }
    if (control != nullptr) {
        DestroyWindow(control);
    }
}

bool ProgressApp::Start(const ProgressArgs& args)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &ProgressApp::ControlProc;
    wc.hInstance = instance;
    wc.lpszClassName = kControlClass;
    RegisterClassExW(&wc);
    // this travels as the creation parameter that ControlProc stores in the window's user data.
    control = CreateWindowExW(0, kControlClass, key.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (control == nullptr) {
        std::wostringstream text;
        text << L"create control window failed, err = " << GetLastError();
        ProgressLog::Write(ProgressLog::Error, "ProgressApp::Start", text.str());
        return false;
    }
    // The wake window is set only after a progress window is open; if none opens, the channel is
    // never attached.
    if (!Show(args.isPad, args.failMode)) {
        return false;
    }
    if (channel != nullptr) {
        channel->SetWakeWindow(control, WM_DRAGPROGRESS_WAKE);
    }
    return true;
}

LRESULT CALLBACK ProgressApp::ControlProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* app = reinterpret_cast<ProgressApp*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // control is still null until CreateWindowExW returns, so every message sent during creation
    // goes to DefWindowProcW.
    if (app == nullptr || app->control != window) {
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    if (msg == WM_NCDESTROY) {
        // WM_NCDESTROY is the last message; clearing control here keeps the destructor and
        // OnWindowClosed from destroying the window a second time.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        app->control = nullptr;
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    try {
        return app->OnControlMessage(msg, wParam, lParam);
    } catch (...) {
        // Nothing may unwind into the window manager; the message is dropped.
        try {
            ProgressLog::Write(ProgressLog::Error, "ProgressApp::ControlProc",
                               L"a message stopped by an exception, ignored");
        } catch (...) {
        }
        return 0;
    }
}

LRESULT ProgressApp::OnControlMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_DRAGPROGRESS_WAKE:
        Route();
        return 0;
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        return data != nullptr && TakeHandOver(*data) ? TRUE : FALSE;
    }
    default:
        return DefWindowProcW(control, msg, wParam, lParam);
    }
}

bool ProgressApp::TakeHandOver(const COPYDATASTRUCT& data)
{
    // Rejects a wrong tag, no data, more than 256 bytes, or an odd byte count such as 7 that is
    // not a whole number of wchar_t.
    if (data.dwData != kHandOverTag || data.lpData == nullptr || data.cbData == 0 ||
        data.cbData > kMaxHandOverBytes || data.cbData % sizeof(wchar_t) != 0) {
        ProgressLog::Write(ProgressLog::Error, "ProgressApp::TakeHandOver", L"malformed handover, ignored");
        return false;
    }
    std::wstring text(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) {
        text.resize(nul);
    }
    // The same words and rule as a command line, so a handover cannot say more than one.
    std::vector<std::wstring> words = CommandLineWords((L"DragFileProgress.exe " + text).c_str());
    // The pipe is always this instance's own, appended after whatever the text held.
    words.push_back(L"--pipe");
    words.push_back(pipeName);
    ProgressArgs args;
    if (!ParseProgressArgs(words, args)) {
        ProgressLog::Write(ProgressLog::Error, "ProgressApp::TakeHandOver", L"bad handover, ignored: " + text);
        return false;
    }
    ProgressLog::Write(ProgressLog::Info, "ProgressApp::TakeHandOver", L"started again: " + text);
    return Show(args.isPad, args.failMode);
}

bool ProgressApp::Show(bool isPad, bool failMode)
{
    std::unique_ptr<ProgressWindow>& slot = Slot(isPad);
    // A window already open is restarted in place rather than opened again.
    if (slot && slot->GetHWND() != nullptr) {
        slot->Restart(failMode);
        return true;
    }
    ProgressArgs args;
    args.isPad = isPad;
    args.failMode = failMode;
    args.pipeName = pipeName;
    // Held here until it is open: a window that fails on its way up is not in a slot yet.
    auto window =
        std::make_unique<ProgressWindow>(args, channel, [this](ProgressWindow* closed) { OnWindowClosed(closed); });
    const std::unique_ptr<ProgressWindow>& other = Slot(!isPad);
    // Open is given the other slot's window handle, or null when that slot is empty.
    if (!window->Open(other ? other->GetHWND() : nullptr)) {
        return false;
    }
    slot = std::move(window);
    return true;
}

void ProgressApp::Route()
{
    if (channel == nullptr) {
        return;
    }
    for (const IncomingMessage& message : channel->TakeAll()) {
        // An empty answer means the source is not a module instance; otherwise the value tells
        // tablet (true) from phone.
        const std::optional<bool> from = InstanceOfSource(message.source);
        std::wostringstream note;
        note << L"message 0x" << std::hex << message.msgId << L" from 0x" << message.source << std::dec;
        if (!from) {
            note << L", not a module instance, ignored";
            ProgressLog::Write(ProgressLog::Error, "ProgressApp::Route", note.str());
            continue;
        }
        std::unique_ptr<ProgressWindow>& slot = Slot(*from);
        if (!slot || slot->GetHWND() == nullptr) {
            // A late copy of a final report, or a notice for a window the user closed.
            note << L" for the " << KindName(*from) << L", which has no window, ignored";
            ProgressLog::Write(ProgressLog::Info, "ProgressApp::Route", note.str());
            continue;
        }
        slot->Apply(message);
    }
}

void ProgressApp::OnWindowClosed(ProgressWindow* window)
{
    for (auto& slot : windows) {
        if (slot.get() == window) {
            // Logged before the reset, which destroys the window the pointer names.
            ProgressLog::Write(ProgressLog::Info, "ProgressApp::OnWindowClosed",
                               std::wstring(L"window of the ") + KindName(window->IsPad()) + L" closed");
            slot.reset();
        }
    }
    // Any slot still holding a window keeps the program running.
    if (windows[0] || windows[1]) {
        return;
    }
    // The last window is gone: no handover may land any more, and the program ends.
    if (channel != nullptr) {
        channel->SetWakeWindow(nullptr, 0);
    }
    if (control != nullptr) {
        DestroyWindow(control);
    }
    PostQuitMessage(0);
}

} // namespace DragProgress
