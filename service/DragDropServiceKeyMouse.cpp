// Key-mouse commands from the host and the pointer and button operations built on them.
#include "service/DragDropService.h"

#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "platform/ModuleThreads.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"
#include "shell/DragDropWindow.h"

#include <chrono>
#include <string>
#include <system_error>

namespace {

constexpr const char* kTag = "DragDropService";

// The down/up pairs are chosen by SM_SWAPBUTTON when pressing, and by which button reads as held
// when releasing.
constexpr DWORD kLeftDown = MOUSEEVENTF_LEFTDOWN;   // 2
constexpr DWORD kLeftUp = MOUSEEVENTF_LEFTUP;       // 4
constexpr DWORD kRightDown = MOUSEEVENTF_RIGHTDOWN; // 8
constexpr DWORD kRightUp = MOUSEEVENTF_RIGHTUP;     // 16

// Nonzero SM_SWAPBUTTON makes the right button primary, which maps to bit 2 of the POST_END button
// mask.
bool ButtonsSwapped() { return InputSeam::Get()->Metric(SM_SWAPBUTTON) != 0; }

// How long an injected release may take to show in the button state.
constexpr auto kReleaseSettle = std::chrono::milliseconds(150);
// How long a window raised from another thread may take to come up.
constexpr auto kWindowSettle = std::chrono::milliseconds(300);

// Polls every 10 ms for up to 150 ms, about 15 reads, until the button's down bit clears. It
// returns true at once if the button is already up.
bool ButtonLetGo(InputSeam& seam, int button)
{
    const auto deadline = std::chrono::steady_clock::now() + kReleaseSettle;
    for (;;) {
        // Bit 0x8000 is the down bit, as in GetAsyncKeyState. The USHORT cast keeps the test on
        // the low 16 bits.
        if ((static_cast<USHORT>(seam.AsyncKeyState(button)) & 0x8000u) == 0) {
            return true;
        }
        // The deadline is checked after each read, so the state is read at least once more once
        // time runs out.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        Sleep(10);
    }
}

} // namespace

// value is used only by POST_END, where it is the peer's button mask.
void DragDropService::OnKeyMouseCallback(const std::string& command, uint32_t value)
{
    if (command == "START") {
        OnCommandStart();
    } else if (command == "POST_START") {
        // Nothing to do: "START" has done it.
    } else if (command == "END") {
        OnCommandEnd();
    } else if (command == "POST_END") {
        OnCommandPostEnd(value);
    } else {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnKeyMouseCallback",
                         "DRAGDROP - OnKeyMouseCallback unknown command : ", command);
    }
}

// A new hash clears the handled flag so that drag must deliver its own sequence-0 shadow.
// Repeating the same hash keeps it. Any nonzero hash leaves a drag request pending, and zero
// withdraws it.
void DragDropService::OnStopShare(const std::string& body)
{
    const uint32_t value = static_cast<uint32_t>(Payload::ParseStopShareHash(body));
    if (value != stopShareDragState.load()) {
        stopShareDragHandled = false;
        stopShareDragState = value;
    }
    requestDragPending = value != 0;
}

// Setting mouseShared makes CheckShadowAndMouseAvailable refuse shadows until POST_END. A non-idle
// drag state is only logged; the window is shown either way.
void DragDropService::OnCommandStart()
{
    mouseShared.exchange(true);
    // The user let go on the peer before the pointer came back for a drag we never took
    // over: tell the peer its drag is over.
    if (!peerDragIncoming && stopShareDragState != 0 && !stopShareDragHandled && !IsLeftButtonPressed()) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnCommandStart",
                         "DRAGDROP - mouse is released before, release remote...");
        SendDragReleaseResult(0);
    }
    requestDragPending = false;
    DragDropWindow::ShowDragDropWindow(true);
    const uint32_t state = dragState;
    if (state != Idle) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnCommandStart", "DRAGDROP - start state ", state,
                         " is not 0, return...");
    }
}

// Moves dragState to Idle only from one of the two notified states. For example,
// PcTextDragNotified fails the first exchange and succeeds the second, while PcFileSending is left
// alone.
void DragDropService::OnCommandEnd()
{
    // A PC drag that was only announced to the peer ends when the pointer comes back.
    uint32_t expected = PcFileDragNotified;
    if (!dragState.compare_exchange_strong(expected, Idle)) {
        expected = PcTextDragNotified;
        dragState.compare_exchange_strong(expected, Idle);
    }
    const uint32_t state = dragState;
    // With a request pending while files are sending or an async transfer runs, the new drag is
    // refused with result 0, and the host is told through dragEnded.
    if (requestDragPending && (state == PcFileSending || asyncMode)) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnCommandEnd",
                         "DRAGDROP - OnCommandEnd is transfering, return!");
        if (progressCallbacks.dragEnded != nullptr) {
            progressCallbacks.dragEnded(isPad);
        }
        SendDragReleaseResult(0);
        return;
    }
    if (state == Idle) {
        MouseDownAndRequestDrag();
        return;
    }
    ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnCommandEnd", "DRAGDROP - end state ", state,
                     " is not 0, return...");
}

// Ends sharing and hides the drop window. An incoming peer drag is consumed here by the exchange
// and needs no release. Otherwise a release is sent only when the peer's mask shows the primary
// button up.
void DragDropService::OnCommandPostEnd(uint32_t buttonMask)
{
    mouseShared.exchange(false);
    DragDropWindow::ShowDragDropWindow(false);
    if (peerDragIncoming.exchange(false)) {
        return;
    }
    // Mask bit 1 is the left button and bit 2 the right. With swapped buttons and mask 1, 1 & 2 is
    // 0, so the release runs.
    const uint32_t primaryBit = ButtonsSwapped() ? 2u : 1u;
    if ((buttonMask & primaryBit) != 0) {
        return; // the user still holds the button
    }
    // Released on the peer's side: let go of whatever we pressed, off this (IPC) thread.
    // The worker finds the service again itself, as it may be gone by then.
    try {
        // The worker captures nothing and fetches the service itself, so it never touches an
        // object that was torn down.
        ModuleThreads::Start([] {
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnCommandPostEnd",
                             "DRAGDROP - physical mouse is released, should release logical mouse!");
            std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
            if (!service) {
                return;
            }
            service->logicalMouseReleased = true;
            service->ReleaseLogicalMouse();
            service->SendDragReleaseResult(0);
        });
    } catch (const std::system_error& error) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnCommandPostEnd",
                         "DRAGDROP - release worker cannot start: ", error.code().value());
    }
}

// Acts only with a pending request or an incoming peer drag, and clears the request so one END
// uses it up. Every refusal tells the peer with result 0. On success the cancel and release flags
// are reset before the drag is requested.
void DragDropService::MouseDownAndRequestDrag()
{
    if (!requestDragPending && !peerDragIncoming) {
        return;
    }
    requestDragPending = false;
    // When input cannot be injected locally, pressing would need a host IPC from inside this IPC
    // callback, so the drag is refused instead.
    if (!IsForegroundWindowRunAsUser()) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::MouseDownAndRequestDrag",
                         "DRAGDROP - should not send ipc during a ipc call, return!");
        SendDragReleaseResult(0);
        return;
    }
    const bool primaryPressed = ButtonsSwapped() ? IsRightButtonPressed() : IsLeftButtonPressed();
    if (!primaryPressed) {
        if (!DownMouseAtDragDropWindow()) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::MouseDownAndRequestDrag",
                             "DRAGDROP - failed to down mouse on window, return!");
            SendDragReleaseResult(0);
            return;
        }
        POINT cursor{};
        InputSeam::Get()->CursorPos(cursor);
        // Hit-tests after the press: the drop window itself, not just its rectangle, must be under
        // the cursor.
        if (!IsPointInDragWindow(cursor.x, cursor.y)) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::MouseDownAndRequestDrag",
                             "DRAGDROP - mouse is not in drag window x ", cursor.x, " y ", cursor.y,
                             ", release and return!");
            SendDragReleaseResult(0);
            // The press already went down, so it is released to leave no button held.
            ReleaseLogicalMouse();
            return;
        }
    }
    transferCanceled = false;
    logicalMouseReleased = false;
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_REQUEST_DRAG_PAD, Msg::MSG_REQUEST_DRAG_PHONE), std::string(), false);
}

// Reads the cursor once, then waits up to 300 ms for that point to fall in the window's rectangle.
// If another window covers it, the drop window is raised and the point is hit-tested again. The
// press is injected locally when allowed and otherwise sent through the host.
bool DragDropService::DownMouseAtDragDropWindow()
{
    std::shared_ptr<InputSeam> seam = InputSeam::Get();
    POINT cursor{};
    seam->CursorPos(cursor);
    if (!WaitPointInDragWindow(cursor, true)) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::DownMouseAtDragDropWindow",
                         "DRAGDROP - current mouse not over the drag window, return!");
        return false;
    }
    if (!IsPointInDragWindow(cursor.x, cursor.y)) {
        // Another window may be on top of ours; bring it up and look again.
        DragDropWindow::ShowDragDropWindow(true);
        if (!WaitPointInDragWindow(cursor, false)) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::DownMouseAtDragDropWindow",
                             "DRAGDROP - current mouse is not, return!");
            return false;
        }
    }
    const DWORD flags = seam->Metric(SM_SWAPBUTTON) != 0 ? kRightDown : kLeftDown;
    if (IsForegroundWindowRunAsUser()) {
        seam->MouseEvent(flags, 0, 0, 0, InjectedEventTag);
    } else {
        SendMouseEventToHost(flags);
    }
    return true;
}

// Only a point whose topmost window is exactly the drop window's HWND counts; a covering window or
// a child window fails.
bool DragDropService::IsPointInDragWindow(int32_t x, int32_t y)
{
    DragDropWindow* window = g_dragDropWindow;
    if (window == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::IsPointInDragWindow",
                         "DRAGDROP - IsPointInDragWindow pUI is nullptr, return!");
        return false;
    }
    POINT point{};
    point.x = x;
    point.y = y;
    return InputSeam::Get()->WindowAt(point) == window->GetHWND();
}

// rectOnly chooses the bounds test over the hit test. Both are polled every 10 ms until the 300 ms
// deadline, and a point already inside returns true at once.
bool DragDropService::WaitPointInDragWindow(POINT point, bool rectOnly)
{
    // From this (IPC) thread the window moves when the UI thread gets to it.
    const auto deadline = std::chrono::steady_clock::now() + kWindowSettle;
    while (!(rectOnly ? IsPointInDragWindowRect(point.x, point.y) : IsPointInDragWindow(point.x, point.y))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        Sleep(10);
    }
    return true;
}

bool DragDropService::IsPointInDragWindowRect(int32_t x, int32_t y)
{
    DragDropWindow* window = g_dragDropWindow;
    if (window == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::IsPointInDragWindowRect",
                         "DRAGDROP - IsPointInDragWindowRect pUI is nullptr, return!");
        return false;
    }
    const RECT rc = window->GetRect();
    // Bounds inclusive: the right and bottom edges count as inside.
    return x >= rc.left && x <= rc.right && y >= rc.top && y <= rc.bottom;
}

bool DragDropService::IsForegroundWindowRunAsUser() { return InputSeam::Get()->InjectsLocally(); }

// Read locally only when input is injected here and the drag did not start from the mirror window;
// otherwise the host is asked. The high byte holds the down bit 0x8000.
bool DragDropService::IsLeftButtonPressed()
{
    if (IsForegroundWindowRunAsUser() && !startFromMirrorWnd) {
        return (static_cast<USHORT>(InputSeam::Get()->AsyncKeyState(VK_LBUTTON)) & 0xFF00u) != 0;
    }
    return QueryKeyStateFromHost(VK_LBUTTON);
}

bool DragDropService::IsRightButtonPressed()
{
    if (IsForegroundWindowRunAsUser() && !startFromMirrorWnd) {
        return (static_cast<USHORT>(InputSeam::Get()->AsyncKeyState(VK_RBUTTON)) & 0xFF00u) != 0;
    }
    return QueryKeyStateFromHost(VK_RBUTTON);
}

// Left is checked before right, and nothing is sent when neither reads as held. A local release is
// verified with ButtonLetGo, and a button still down after 150 ms is released again through the
// host.
void DragDropService::ReleaseLogicalMouse()
{
    DWORD flags = 0;
    int button = 0;
    if (IsLeftButtonPressed()) {
        flags = kLeftUp;
        button = VK_LBUTTON;
    } else if (IsRightButtonPressed()) {
        flags = kRightUp;
        button = VK_RBUTTON;
    } else {
        return;
    }
    if (IsForegroundWindowRunAsUser() && !startFromMirrorWnd) {
        std::shared_ptr<InputSeam> seam = InputSeam::Get();
        seam->MouseEvent(flags, 0, 0, 0, InjectedEventTag);
        if (ButtonLetGo(*seam, button)) {
            return;
        }
        // Windows dropped it (a process above us took the capture meanwhile): the host can.
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::ReleaseLogicalMouse",
                         "DRAGDROP - injected release had no effect, release through the host");
    }
    SendMouseEventToHost(flags);
}

// The body is the flags followed by two zero coordinates: a left release sends "4 0 0". The reply
// is not used.
void DragDropService::SendMouseEventToHost(uint32_t flags)
{
    std::string reply;
    SendIpcMessage(ById(Msg::TARGET_HOST_PAD, Msg::TARGET_HOST_PHONE), Msg::MSG_REMOTE_MOUSE_EVENT,
                   std::to_string(flags) + " 0 0", reply);
}

// A failed send or an unparsable reply reads as not pressed. Asking about VK_LBUTTON sends the
// body "1".
bool DragDropService::QueryKeyStateFromHost(int32_t virtualKey)
{
    std::string reply;
    if (!SendIpcMessage(ById(Msg::TARGET_HOST_PAD, Msg::TARGET_HOST_PHONE), Msg::MSG_REMOTE_KEY_STATE,
                        std::to_string(virtualKey), reply)) {
        return false;
    }
    bool pressed = false;
    if (!Payload::ParseKeyStateReply(reply, pressed)) {
        return false; // empty or not a 0/1 answer
    }
    return pressed;
}

// The result is followed by one of two fixed tails chosen by mirrorDropSucceeded: result 0 without
// a mirror drop sends "0 = = 1 0 0 =\n".
void DragDropService::SendDragReleaseResult(uint32_t result)
{
    std::string body = std::to_string(result);
    body += mirrorDropSucceeded ? " = = 0 1 0 =\n" : " = = 1 0 0 =\n";
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_DRAG_RELEASE_RESULT_PAD, Msg::MSG_DRAG_RELEASE_RESULT_PHONE), body,
                   false);
}
