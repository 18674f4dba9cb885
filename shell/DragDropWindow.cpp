#include "shell/DragDropWindow.h"

#include "platform/EntryBarrier.h"
#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "shell/DragSession.h"
#include "shell/DragEvent.h"
#include "shell/DropWindowPlace.h"
#include "shell/FileDropTarget.h"

#include <cstdio>

#include <new>
#include <optional>

std::atomic<DragDropWindow*> g_dragDropWindow{nullptr};

namespace {
constexpr const char* kTag = "DragDropWindow";

UINT ParkRequestMessage()
{
    static const UINT id = RegisterWindowMessageW(L"BasicDragParkDropWindow");
    return id;
}

// Never activates. From another thread the change is posted: a synchronous one would wait
// for the UI thread, which may be inside a drag or a wait of its own.
void Place(HWND wnd, bool show)
{
    const RECT rc = show ? ShownDropRectNow() : ParkedDropRectNow();
    UINT flags = SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_SHOWWINDOW;
    if (GetWindowThreadProcessId(wnd, nullptr) != GetCurrentThreadId()) {
        flags |= SWP_ASYNCWINDOWPOS;
    }
    SetWindowPos(wnd, HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, flags);
}

void ParkOtherDropWindows(HWND self)
{
    HWND other = nullptr;
    while ((other = FindWindowExW(nullptr, other, L"basic_drag_drop_window", nullptr)) != nullptr) {
        if (other != self) {
            PostMessageW(other, ParkRequestMessage(), 0, 0);
        }
    }
}

void LogHostIntegrity()
{
    const IntegrityLevel own = InputSeam::Get()->OwnIntegrity();
    ModuleLog::Write(ModuleLog::Info, kTag, "DragDropWindow::InitWindow", "DRAGDROP - host integrity level ",
                     IntegrityName(own));
    if (own.known && own.rid >= SECURITY_MANDATORY_HIGH_RID) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropWindow::InitWindow",
                         "DRAGDROP - the host runs elevated: Windows keeps drags from Explorer and other "
                         "applications of the user from reaching its drop window");
    }
}
} // namespace

DragDropWindow::DragDropWindow() = default;

DragDropWindow::~DragDropWindow()
{
    // The OLE registration forwards to the target: revoke it before the target goes.
    m_pm.RevokeDragDrop();
    dropTarget.reset();
    DragDropWindow* self = this;
    g_dragDropWindow.compare_exchange_strong(self, nullptr);
}

void DragDropWindow::InitWindow()
{
    mainLayout = m_pm.FindControl(L"mainwnd");
    if (mainLayout == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropWindow::InitWindow", "DRAGDROP - InitWindow windowLayout is nullptr!");
        return;
    }
    // No taskbar button, and never the foreground or the keyboard focus: the user's
    // application keeps both while the pointer is on the peer, and a drag source keeps its
    // capture when the pointer crosses this window.
    const LONG exStyle = GetWindowLongW(GetHWND(), GWL_EXSTYLE);
    SetWindowLongW(GetHWND(), GWL_EXSTYLE, exStyle | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
    Place(GetHWND(), false);
    LogHostIntegrity();

    dropTarget.reset(new (std::nothrow) FileDropTarget());
    if (!dropTarget) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropWindow::InitWindow", "DRAGDROP - FileDropTargetDui is nullptr!");
        return;
    }
    if (!m_pm.InitCastrelDragDrop(dropTarget.get())) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropWindow::InitWindow",
                         "DRAGDROP - InitWindow InitCastrelDragDrop failed!");
    }
}

void DragDropWindow::ShowDragDropWindow(bool show)
{
    DragDropWindow* window = g_dragDropWindow;
    if (window == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropWindow::ShowDragDropWindow",
                         "ShowDragDropWindow g_dragDropWindow nullptr, return!");
        return;
    }
    HWND wnd = window->GetHWND();
    if (wnd == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropWindow::ShowDragDropWindow",
                         "ShowDragDropWindow handWnd nullptr, return!");
        return;
    }
    Place(wnd, show);
    if (show) {
        // The other instance's window may still stand in the same corner: only the window of
        // the peer the pointer is on may catch a drag.
        ParkOtherDropWindows(wnd);
    }
}

LRESULT DragDropWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A window whose creation failed is not made; any other message is answered as handled.
    return EntryBarrier::Answer<LRESULT>(kTag, "DragDropWindow::HandleMessage", msg == WM_CREATE ? -1 : 0,
                                         [&] { return Dispatch(msg, wParam, lParam); });
}

LRESULT DragDropWindow::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == ParkRequestMessage() && msg != 0) {
        // Any process may ask; all it can do is move this window out of the way, as it could
        // with SetWindowPos itself.
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropWindow::HandleMessage",
                         "DRAGDROP - the other instance's pointer crossing starts, park the window");
        Place(GetHWND(), false);
        return 0;
    }
    switch (msg) {
    case WM_DISPLAYCHANGE:
        return 0;
    case WM_LBUTTONDOWN:
        mouseDownSeen = true;
        break;
    case WM_LBUTTONUP:
        mouseDownSeen = false;
        break;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_CLOSE:
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropWindow::HandleMessage", "DRAGDROP - DragDropWindowExt recive WM_CLOSE");
        PostQuitMessage(0);
        break;
    case WM_DRAG_OUT_FILE:
        DragOut(false, lParam);
        break;
    case WM_DRAG_OUT_TEXT:
        DragOut(true, lParam);
        break;
    default:
        break;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

bool DragDropWindow::PostDragOut(bool textKind, std::unique_ptr<wchar_t[]> text)
{
    const LPARAM token = dragOuts.Add(textKind, std::move(text));
    if (token == 0) {
        return false;
    }
    if (!PostMessageW(GetHWND(), textKind ? WM_DRAG_OUT_TEXT : WM_DRAG_OUT_FILE, 0, token)) {
        const DWORD error = GetLastError();
        dragOuts.Take(textKind, token); // never runs: freed here
        SetLastError(error);
        return false;
    }
    return true;
}

void DragDropWindow::DragOut(bool textKind, LPARAM lParam)
{
    // Only a drag out the module queued runs; the message's value is never read as memory.
    std::optional<DragOutQueue::Entry> entry = dragOuts.Take(textKind, lParam);
    if (!entry) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropWindow::HandleMessage",
                         textKind ? "DRAGDROP - drag text msg not queued by the module, refused"
                                  : "DRAGDROP - drag file msg not queued by the module, refused");
        return;
    }
    std::shared_ptr<DragSession> service = DragSession::Current();
    if (!service) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropWindow::HandleMessage",
                         textKind ? "DRAGDROP - drag text DragDropService instance is uninited, return!"
                                  : "DRAGDROP - drag file DragDropService instance is uninited, return!");
        return;
    }
    if (!CanStartDrag()) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropWindow::HandleMessage",
                         textKind ? "DRAGDROP - post drag text msg but cannot start drag, return!"
                                  : "DRAGDROP - post drag file msg but cannot start drag, return!");
        return;
    }
    mouseDownSeen = false;
    // The module's own drag out is the one time the window takes the foreground: OLE's drag
    // loop holds the mouse through the capture of this thread, which only the foreground
    // thread's capture gets (Wine, and Windows once the pressed button is let go elsewhere).
    struct OwnDragActivation {
        HWND wnd;
        LONG exStyle;
        explicit OwnDragActivation(HWND window) : wnd(window), exStyle(GetWindowLongW(window, GWL_EXSTYLE))
        {
            SetWindowLongW(wnd, GWL_EXSTYLE, exStyle & ~WS_EX_NOACTIVATE);
            SetForegroundWindow(wnd);
        }
        ~OwnDragActivation() { SetWindowLongW(wnd, GWL_EXSTYLE, exStyle | WS_EX_NOACTIVATE); }
    } activation(GetHWND());
    service->dragState = textKind ? PeerTextDragging : PeerFileDragging;
    // However the drag ends, an exception included, the state goes back to idle. The service
    // may have been torn down during the drag; only a live one is reset.
    struct BackToIdle {
        ~BackToIdle()
        {
            if (std::shared_ptr<DragSession> current = DragSession::Current()) {
                current->dragState = Idle;
            }
        }
    } backToIdle;
    {
        // The file kind carries no text; the event needs a valid empty string, never freed.
        static wchar_t noText[] = L"";
        // The event frees the text from here on.
        DragEvent event(textKind ? entry->text.release() : noText, textKind ? CF_UNICODETEXT : CF_HDROP);
        HRESULT hr = event.Init();
        // A failed Init has logged already.
        const bool initialised = SUCCEEDED(hr);
        if (initialised && event.IsReady()) {
            hr = event.DoDrag();
        }
        if (initialised && (!event.IsReady() || FAILED(hr))) {
            char code[32] = {};
            std::snprintf(code, sizeof(code), "0x%lx", static_cast<unsigned long>(hr));
            ModuleLog::Write(ModuleLog::Error, "Dragdrop", textKind ? "DoDragText" : "DoDragFile",
                             textKind ? "DRAGDROP - DoDragText return " : "DRAGDROP - DoDragFile return ", code);
        }
    }
    // The pointer is on the PC now: out of the way until it crosses to the peer again.
    Place(GetHWND(), false);
}

bool DragDropWindow::CanStartDrag()
{
    std::shared_ptr<DragSession> service = DragSession::Current();
    if (!service || service->dragState != Idle) {
        return false;
    }
    const bool primaryDown = InputSeam::Get()->Metric(SM_SWAPBUTTON) == 0 ? service->IsLeftButtonPressed()
                                                                           : service->IsRightButtonPressed();
    if (!primaryDown || !mouseDownSeen) {
        service->SendDragReleaseResult(0);
        return false;
    }
    return true;
}
