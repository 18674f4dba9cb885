// The window's life: creation, ready, the module's messages, the buttons and closing.
#include "ProgressWindow.h"

#include "ProgressLog.h"
#include "ProgressReport.h"
#include "messages/MessageIds.h"

#include <sstream>
#include <utility>

namespace DragProgress {

namespace {

// The two timer ids differ so that WM_TIMER can tell the ready retry from the delayed close.
constexpr UINT_PTR kReadyTimer = 1;
constexpr UINT_PTR kCloseTimer = 2;
// Until the channel is up, ready is tried this often.
constexpr UINT kReadyRetryMs = 50;
// Long enough to see 100 %, short enough not to be in the way.
constexpr UINT kCloseDelayMs = 1500;

// WS_POPUP | WS_BORDER | WS_SYSMENU | WS_MINIMIZEBOX, as the suite's other small windows.
constexpr DWORD kWindowStyle = 0x808A0000;

// Used only for log lines.
std::wstring MessageName(int32_t msgId)
{
    switch (msgId) {
    case Msg::MSG_PROGRESS_PERCENT: return L"MSG_PROGRESS_PERCENT";
    case Msg::MSG_PROGRESS_FAIL: return L"MSG_PROGRESS_FAIL";
    case Msg::MSG_PROGRESS_NO_SPACE: return L"MSG_PROGRESS_NO_SPACE";
    case Msg::MSG_PROGRESS_DRAG_ENDED: return L"MSG_PROGRESS_DRAG_ENDED";
    case Msg::MSG_PROGRESS_START: return L"MSG_PROGRESS_START";
    default: return L"unknown message";
    }
}

} // namespace

// A window started in fail mode begins its model in the Failed phase.
ProgressWindow::ProgressWindow(const ProgressArgs& args, ProgressChannel* channel, ClosedCallback onClosed)
    : args(args), channel(channel), onClosed(std::move(onClosed)), model(args.failMode)
{
}

ProgressWindow::~ProgressWindow() = default;

const wchar_t* ProgressWindow::GetWindowClassName() const
{
    return kWindowClass;
}

std::wstring ProgressWindow::GetSkinFile()
{
    return L"layout\\drag_file_progress.xml";
}

std::wstring ProgressWindow::GetSkinFolder()
{
    return L"res/";
}

bool ProgressWindow::Open(HWND stackOn)
{
    bottomEdge = BottomEdgeFor(stackOn);
    // Created with zero position and size; the width is set once the window exists.
    if (Create(nullptr, args.isPad ? kTitlePad : kTitlePhone, kWindowStyle, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0,
               0, 0, nullptr) == nullptr) {
        std::wostringstream text;
        text << L"create window failed, err = " << GetLastError();
        ProgressLog::Write(ProgressLog::Error, "ProgressWindow::Open", text.str());
        return false;
    }
    windowWidth = WidthForTitles();
    Render();
    // A progress notice must not take the keyboard from what the user is doing.
    ShowWindow(true, false);
    // Ready is tried only after Create, because the retry timer needs the window's HWND.
    StartSayingReady();
    ProgressLog::Write(ProgressLog::Info, "ProgressWindow::Open",
                       std::wstring(L"window shown for the ") + (args.isPad ? L"tablet" : L"phone") + L", mode " +
                           (args.failMode ? kModeFail : kModeProgress));
    return true;
}

void ProgressWindow::Restart(bool failMode)
{
    // before lets AfterChange tell whether this call moved the phase into or out of Complete.
    const Phase before = model.GetPhase();
    // Fail mode moves to Failed, unless the window already shows Failed or NoSpace. Progress mode
    // resets the model to Waiting.
    const bool changed = failMode ? model.Fail() : model.Start();
    ProgressLog::Write(ProgressLog::Info, "ProgressWindow::Restart",
                       std::wstring(L"started again, mode ") + (failMode ? kModeFail : kModeProgress) + L", now " +
                           PhaseName(model.GetPhase()));
    if (changed) {
        AfterChange(before);
    }
    // readySent is cleared so the module is told ready again for the new run, even if the earlier
    // run's ready went out.
    readySent = false;
    StartSayingReady();
}

void ProgressWindow::StartSayingReady()
{
    // One immediate attempt. If it fails, the 50 ms timer repeats it until PostReady succeeds, and
    // TrySayReady then kills the timer.
    TrySayReady();
    if (!readySent) {
        SetTimer(GetHWND(), kReadyTimer, kReadyRetryMs, nullptr);
    }
}

void ProgressWindow::InitWindow()
{
    // Controls are looked up by name when used; a layout without one just shows less.
}

void ProgressWindow::TrySayReady()
{
    // While the channel is not connected, and also when a post fails below, the timer stays on and
    // tries again.
    if (readySent || channel == nullptr || !channel->IsConnected()) {
        return;
    }
    if (channel->PostReady(args.isPad)) {
        readySent = true;
        KillTimer(GetHWND(), kReadyTimer);
        ProgressLog::Write(ProgressLog::Info, "ProgressWindow::TrySayReady", L"MSG_PROGRESS_READY sent");
    }
}

bool ProgressWindow::MeantForMe(const IncomingMessage& message) const
{
    // Messages name the kind of peer they are about; one for the other kind is not ours.
    // A body without that name is taken as ours: the id alone says what happened.
    if (message.msgId == Msg::MSG_PROGRESS_PERCENT) {
        // A percent report carries its peer kind in the report's type field, which Apply checks
        // after parsing.
        return true;
    }
    const auto isPad = ParseIsPadBody(message.body.data(), message.body.size());
    // A body with no parsable isPad is accepted. Otherwise any non-zero value means the tablet,
    // compared with this window's kind.
    return !isPad || (*isPad != 0) == args.isPad;
}

void ProgressWindow::Apply(const IncomingMessage& message)
{
    // Counted before any filtering, so ignored and unknown messages also show in handled.
    ++handled;
    const Phase before = model.GetPhase();
    bool changed = false;
    std::wostringstream note;
    note << MessageName(message.msgId);
    if (!MeantForMe(message)) {
        note << L" for the other peer, ignored";
        ProgressLog::Write(ProgressLog::Info, "ProgressWindow::Apply", note.str());
        return;
    }
    switch (message.msgId) {
    case Msg::MSG_PROGRESS_PERCENT: {
        const auto report = ParseProgressBody(message.body.data(), message.body.size());
        if (!report) {
            note << L" with a malformed body (" << message.body.size() << L" bytes), ignored";
            ProgressLog::Write(ProgressLog::Error, "ProgressWindow::Apply", note.str());
            return;
        }
        // A non-zero type means the tablet; reports for the other kind change nothing.
        if ((report->type != 0) != args.isPad) {
            note << L" for the other peer, ignored";
            ProgressLog::Write(ProgressLog::Info, "ProgressWindow::Apply", note.str());
            return;
        }
        // GetTickCount64's milliseconds serve as the model's clock for measuring speed.
        changed = model.Progress(*report, GetTickCount64());
        // Reports come many times a second: only the last one of a transfer is logged.
        if (model.GetPhase() == Phase::Complete && before != Phase::Complete) {
            note << L" total: " << report->total << L", sent: " << report->sent;
            ProgressLog::Write(ProgressLog::Info, "ProgressWindow::Apply", note.str());
        }
        break;
    }
    case Msg::MSG_PROGRESS_FAIL:
        changed = model.Fail();
        break;
    case Msg::MSG_PROGRESS_NO_SPACE:
        changed = model.NoSpace();
        break;
    case Msg::MSG_PROGRESS_DRAG_ENDED:
        changed = model.DragEnded();
        break;
    case Msg::MSG_PROGRESS_START:
        changed = model.Start();
        break;
    // Ids outside the five return without logging, though they were already counted in handled.
    default:
        return;
    }
    if (message.msgId != Msg::MSG_PROGRESS_PERCENT) {
        note << L", now " << PhaseName(model.GetPhase());
        ProgressLog::Write(ProgressLog::Info, "ProgressWindow::Apply", note.str());
    }
    if (changed) {
        AfterChange(before);
    }
}

void ProgressWindow::AfterChange(Phase before)
{
    const Phase now = model.GetPhase();
    // Entering Complete schedules the close 1.5 s later. closing records that a close is pending
    // until a later change cancels it.
    if (now == Phase::Complete && before != Phase::Complete) {
        closing = true;
        SetTimer(GetHWND(), kCloseTimer, kCloseDelayMs, nullptr);
    } else if (now != Phase::Complete && closing) {
        // A new transfer (or a late failure) keeps the window up.
        closing = false;
        // A new Start or a late failure after completion stops the pending close, so the window
        // stays up.
        KillTimer(GetHWND(), kCloseTimer);
    }
    Render();
}

void ProgressWindow::OnClick(DuiLib::CControlUI* control)
{
    if (control == nullptr) {
        return;
    }
    const std::wstring& name = control->GetName();
    if (name == L"drag_cancel") {
        // The window closes whether or not the cancel was sent; a failed send is only logged as an
        // error.
        const bool sent = channel != nullptr && channel->PostCancel(args.isPad);
        ProgressLog::Write(sent ? ProgressLog::Info : ProgressLog::Error, "ProgressWindow::OnClick",
                           sent ? L"cancel clicked, MSG_PROGRESS_CANCEL sent"
                                : L"cancel clicked, MSG_PROGRESS_CANCEL could not be sent");
        Close(IDCANCEL);
    } else if (name == L"drag_know") {
        Close(IDOK);
    }
}

LRESULT ProgressWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_DRAGPROGRESS_REPORT: {
        HWND to = reinterpret_cast<HWND>(wParam);
        // A null or dead target gets no report, and the 0 result tells the sender it was not
        // delivered.
        if (to == nullptr || !IsWindow(to)) {
            return 0;
        }
        SendReport(to);
        return 1;
    }
    case WM_TIMER:
        if (wParam == kReadyTimer) {
            TrySayReady();
            return 0;
        }
        if (wParam == kCloseTimer) {
            // The timer is killed first, so the delay fires only once while the window closes.
            KillTimer(GetHWND(), kCloseTimer);
            ProgressLog::Write(ProgressLog::Info, "ProgressWindow::HandleMessage", L"transfer complete, closing");
            Close(IDOK);
            return 0;
        }
        break;
    case WM_DESTROY:
        // Both timers are stopped, so neither fires against a window being destroyed.
        KillTimer(GetHWND(), kReadyTimer);
        KillTimer(GetHWND(), kCloseTimer);
        break;
    default:
        break;
    }
    // Every other message, including the cases above that break, goes on to the base class.
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void ProgressWindow::OnFinalMessage(HWND)
{
    // The owner may delete this object here: nothing touches it afterwards.
    if (onClosed) {
        onClosed(this);
    }
}

} // namespace DragProgress
