#include "DuiLib.h"

#include <windowsx.h>

namespace DuiLib {

namespace {

// The button under `control` or one of its ancestors, if any.
CControlUI* ClickableAt(CControlUI* control)
{
    for (; control != nullptr; control = control->GetParent()) {
        if (dynamic_cast<CButtonUI*>(control) != nullptr) {
            return control->IsVisible() ? control : nullptr;
        }
    }
    return nullptr;
}

POINT ClientPoint(LPARAM lParam)
{
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// A memory DC the size of the client area, so painting does not flicker.
class BufferedPaint {
public:
    BufferedPaint(HDC target, const RECT& client)
        : target(target), client(client)
    {
        memory = CreateCompatibleDC(target);
        bitmap = CreateCompatibleBitmap(target, client.right - client.left, client.bottom - client.top);
        if (memory != nullptr && bitmap != nullptr) {
            oldBitmap = SelectObject(memory, bitmap);
        }
    }
    ~BufferedPaint()
    {
        if (oldBitmap != nullptr) {
            BitBlt(target, client.left, client.top, client.right - client.left, client.bottom - client.top,
                   memory, client.left, client.top, SRCCOPY);
            SelectObject(memory, oldBitmap);
        }
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (memory != nullptr) DeleteDC(memory);
    }
    BufferedPaint(const BufferedPaint&) = delete;
    BufferedPaint& operator=(const BufferedPaint&) = delete;
    // The DC to draw on: the buffer, or the target when no buffer could be made.
    HDC Dc() const { return oldBitmap != nullptr ? memory : target; }

private:
    HDC target;
    RECT client;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
};

} // namespace

WindowImplBase::~WindowImplBase()
{
    // Revoke the drop target and give back the DC while the window still exists; the
    // base destructor then destroys the window itself.
    if (wnd != nullptr && GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId()) {
        m_pm.Detach();
    }
}

LRESULT WindowImplBase::OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    (void)msg;
    (void)wParam;
    (void)lParam;
    handled = TRUE;
    m_pm.Init(wnd);
    // A missing or broken layout leaves an empty window; InitWindow then finds no controls.
    if (m_pm.LoadLayout(GetSkinFolder(), GetSkinFile())) {
        const SIZE size = m_pm.GetInitSize();
        if (size.cx > 0 && size.cy > 0) {
            Resize(size.cx, size.cy);
        }
    }
    InitWindow();
    return 0;
}

LRESULT WindowImplBase::OnNcPreHitTest(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    (void)msg;
    (void)wParam;
    handled = FALSE;
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(wnd, &pt);
    CControlUI* control = m_pm.FindControl(pt);
    if (control == nullptr || ClickableAt(control) != nullptr) {
        return 0;
    }
    for (CControlUI* c = control; c != nullptr; c = c->GetParent()) {
        if (c->IsDragArea()) {
            handled = TRUE;
            return HTCAPTION;
        }
    }
    const int caption = m_pm.Scale(m_pm.GetCaptionHeight());
    if (caption > 0 && pt.y >= 0 && pt.y < caption) {
        handled = TRUE;
        return HTCAPTION;
    }
    return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    handled = TRUE;
    BOOL preHandled = FALSE;
    const LRESULT answer = OnNcPreHitTest(msg, wParam, lParam, preHandled);
    return answer != 0 ? answer : HTCLIENT;
}

void WindowImplBase::Resize(int cx, int cy, int policy)
{
    (void)policy;
    if (wnd == nullptr) {
        return;
    }
    SetWindowPos(wnd, nullptr, 0, 0, m_pm.Scale(cx), m_pm.Scale(cy), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT WindowImplBase::OnDpiChanged(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled)
{
    (void)msg;
    handled = TRUE;
    m_pm.SetDpi(LOWORD(wParam));
    // Windows' rectangle keeps the window under the pointer while it is dragged across.
    const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
    if (suggested != nullptr) {
        SetWindowPos(wnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
}

RECT WindowImplBase::GetRect() const
{
    RECT rc{};
    if (wnd != nullptr) {
        GetWindowRect(wnd, &rc);
    }
    return rc;
}

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE: {
        BOOL handled = TRUE;
        const LRESULT result = OnCreate(msg, wParam, lParam, handled);
        if (handled) {
            return result;
        }
        break;
    }
    case WM_NCHITTEST: {
        BOOL handled = TRUE;
        const LRESULT result = OnNcHitTest(msg, wParam, lParam, handled);
        if (handled) {
            return result;
        }
        break;
    }
    case WM_DPICHANGED: {
        BOOL handled = TRUE;
        const LRESULT result = OnDpiChanged(msg, wParam, lParam, handled);
        if (handled) {
            return result;
        }
        break;
    }
    case WM_ERASEBKGND:
        // WM_PAINT covers the whole client area.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(wnd, &ps);
        if (dc != nullptr) {
            RECT client{};
            GetClientRect(wnd, &client);
            {
                BufferedPaint buffer(dc, client);
                m_pm.Paint(buffer.Dc(), client);
            }
            EndPaint(wnd, &ps);
        }
        return 0;
    }
    case WM_SIZE:
        m_pm.NeedUpdate();
        break;
    case WM_LBUTTONDOWN:
        m_pm.pressed = ClickableAt(m_pm.FindControl(ClientPoint(lParam)));
        break;
    case WM_LBUTTONUP: {
        CControlUI* pressed = m_pm.pressed;
        m_pm.pressed = nullptr;
        // A click is a press and a release on the same button.
        if (pressed != nullptr && ClickableAt(m_pm.FindControl(ClientPoint(lParam))) == pressed) {
            OnClick(pressed);
            return 0;
        }
        break;
    }
    case WM_DESTROY:
        // OLE must let go of the window before it is gone.
        m_pm.Detach();
        break;
    default:
        break;
    }
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

} // namespace DuiLib
