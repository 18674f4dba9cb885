#include "DuiLib.h"
#include "ToolkitModule.h"

namespace DuiLib {

namespace {

bool RegisterWindowClass(const wchar_t* className, UINT style, WNDPROC proc)
{
    HINSTANCE module = detail::ToolkitModule();
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(module, className, &existing)) {
        return true;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    // Another thread may have registered it between the two calls.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

CWindowWnd::~CWindowWnd()
{
    if (wnd == nullptr) {
        return;
    }
    // The window outlives this object only by mistake; cut it loose so its procedure
    // never reaches freed memory, and destroy it when this is its thread.
    HWND window = wnd;
    wnd = nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
        DestroyWindow(window);
    }
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle,
                        int x, int y, int cx, int cy, HMENU menu)
{
    if (wnd != nullptr) {
        return nullptr;
    }
    const wchar_t* className = GetWindowClassName();
    if (className == nullptr || !RegisterWindowClass(className, GetClassStyle(), &CWindowWnd::WndProc)) {
        return nullptr;
    }
    // WndProc stores `this` on WM_NCCREATE and sets `wnd`.
    return CreateWindowExW(exStyle, className, name != nullptr ? name : L"", style, x, y, cx, cy, parent, menu,
                           detail::ToolkitModule(), this);
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus)
{
    if (wnd == nullptr) {
        return;
    }
    ::ShowWindow(wnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void CWindowWnd::CenterWindow()
{
    if (wnd == nullptr) {
        return;
    }
    RECT window{};
    GetWindowRect(wnd, &window);
    // Centre on the owner when it is visible, otherwise in the work area of the monitor.
    RECT area{};
    HWND owner = GetWindow(wnd, GW_OWNER);
    HMONITOR monitor = MonitorFromWindow(owner != nullptr ? owner : wnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
    }
    area = info.rcWork;
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &area);
    }
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int x = (area.left + area.right - width) / 2;
    int y = (area.top + area.bottom - height) / 2;
    // Keep it on the work area.
    if (x + width > info.rcWork.right) x = info.rcWork.right - width;
    if (y + height > info.rcWork.bottom) y = info.rcWork.bottom - height;
    if (x < info.rcWork.left) x = info.rcWork.left;
    if (y < info.rcWork.top) y = info.rcWork.top;
    SetWindowPos(wnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::Close(UINT ret)
{
    if (wnd != nullptr) {
        PostMessageW(wnd, WM_CLOSE, ret, 0);
    }
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(wnd, msg, wParam, lParam);
}

namespace {
LRESULT Dispatch(CWindowWnd* self, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    try {
        return self->HandleMessage(msg, wParam, lParam);
    } catch (...) {
        // Nothing may unwind into the window manager. A window whose creation threw is not made.
        OutputDebugStringW(L"CWindowWnd: a message handler threw; answered safely\n");
        return msg == WM_CREATE ? -1 : 0;
    }
}

} // namespace

LRESULT CALLBACK CWindowWnd::WndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CWindowWnd* self = nullptr;
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        self = static_cast<CWindowWnd*>(create->lpCreateParams);
        if (self != nullptr) {
            self->wnd = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    } else {
        self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (self == nullptr) {
        return DefWindowProcW(window, msg, wParam, lParam);
    }
    if (msg == WM_NCDESTROY) {
        const LRESULT result = Dispatch(self, msg, wParam, lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->wnd = nullptr;
        // May delete the object; nothing touches it afterwards.
        self->OnFinalMessage(window);
        return result;
    }
    return Dispatch(self, msg, wParam, lParam);
}

} // namespace DuiLib
