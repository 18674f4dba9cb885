#include "shell/DragDropWindow.h"

#include "platform/EntryBarrier.h"
#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "shell/DragSession.h"
#include "shell/DragEvent.h"
#include "shell/FileDropTarget.h"

#include <cstdio>

#include <new>
#include <optional>

std::atomic<DragDropWindow*> g_dragDropWindow{nullptr};

namespace {
constexpr const char* kTag = "DragDropWindow";
constexpr int kSquare = 100;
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
    // No taskbar button.
    const LONG exStyle = GetWindowLongW(GetHWND(), GWL_EXSTYLE);
    SetWindowLongW(GetHWND(), GWL_EXSTYLE, exStyle ^ WS_EX_TOOLWINDOW);

    Resize(kSquare, kSquare, 0);
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    const int x = deviceKind != 0 ? cx - kSquare : 0;
    SetWindowPos(GetHWND(), HWND_TOPMOST, x, cy - kSquare, kSquare, kSquare, SWP_SHOWWINDOW);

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
    ::ShowWindow(wnd, SW_RESTORE);
    ::ShowWindow(wnd, SW_SHOWNORMAL);
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    if (show) {
        SetWindowPos(wnd, HWND_TOPMOST, cx - kSquare, cy - kSquare, kSquare, kSquare, 0);
    } else {
        // Parked, never hidden: a hidden window would stop being a drop target.
        SetWindowPos(wnd, HWND_TOP, cx, cy, 1, 1, 0);
    }
    window->ShowWindow(true, true);
}

LRESULT DragDropWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A window whose creation failed is not made; any other message is answered as handled.
    return EntryBarrier::Answer<LRESULT>(kTag, "DragDropWindow::HandleMessage", msg == WM_CREATE ? -1 : 0,
                                         [&] { return Dispatch(msg, wParam, lParam); });
}

LRESULT DragDropWindow::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_DISPLAYCHANGE:
        return 0;
    case WM_LBUTTONDOWN:
        mouseDownSeen = true;
        break;
    case WM_LBUTTONUP:
        mouseDownSeen = false;
        break;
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
