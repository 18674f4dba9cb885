// What the progress window shows: its controls set from the model, its size and place,
// and the read-only report of it.
#include "ProgressReport.h"
#include "ProgressText.h"
#include "ProgressWindow.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace DragProgress {

namespace {

// Sizes before DPI scaling; the rows and margins are those of the layout file. The window
// is at least kMinWidth wide and wider when a title needs it: a title cut short
// ("Transferring files with your t...") tells the user nothing, and how wide a title is
// depends on the language and the fonts at hand.
constexpr int kMinWidth = 460;
constexpr int kMaxWidth = 720;
constexpr int kSideMargin = 23;
// Beside the title: its right padding and the percentage with its own padding.
constexpr int kBesideTitle = 8 + 64 + 23;
constexpr const wchar_t* kTitles[] = {L"IDS_DRAGPROGRESS_TITLE_WAITING", L"IDS_DRAGPROGRESS_TITLE_PAD",
                                      L"IDS_DRAGPROGRESS_TITLE_PHONE",   L"IDS_DRAGPROGRESS_TITLE_DONE",
                                      L"IDS_DRAGPROGRESS_TITLE_FAILED",  L"IDS_DRAGPROGRESS_TITLE_NOSPACE"};
constexpr int kTitleRows = 48;
constexpr int kProgressRows = 66;
constexpr int kMessageRows = 64;
constexpr int kButtonRows = 60;
constexpr int kBottomMargin = 12;
constexpr int kScreenMargin = 16;

// Shown on screen: the control and every container above it are visible.
bool Shown(const DuiLib::CControlUI* control)
{
    for (; control != nullptr; control = control->GetParent()) {
        if (!control->IsVisible()) {
            return false;
        }
    }
    return true;
}

// Whether the control's text shows whole in its place with its font and style: one line
// no wider than the control, or wrapped lines no taller than it.
bool TextFits(DuiLib::CPaintManagerUI& manager, const DuiLib::CControlUI& control)
{
    HDC dc = manager.GetPaintDC();
    if (dc == nullptr || control.GetText().empty()) {
        return true;
    }
    const RECT pos = control.GetPos();
    const bool wraps = (control.GetTextStyle() & DT_WORDBREAK) != 0;
    RECT need{0, 0, wraps ? pos.right - pos.left : 0, 0};
    const HGDIOBJ old = SelectObject(dc, manager.GetFont(control.GetFont()));
    DrawTextW(dc, control.GetText().c_str(), -1, &need,
              DT_CALCRECT | DT_NOPREFIX | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    return wraps ? need.bottom - need.top <= pos.bottom - pos.top : need.right - need.left <= pos.right - pos.left;
}

void ForEachNamed(const DuiLib::CControlUI* control, const std::function<void(const DuiLib::CControlUI&)>& visit)
{
    if (control == nullptr) {
        return;
    }
    if (!control->GetName().empty()) {
        visit(*control);
    }
    for (const auto& child : control->Children()) {
        ForEachNamed(child.get(), visit);
    }
}

} // namespace

void ProgressWindow::SetText(const wchar_t* name, const std::wstring& text)
{
    if (DuiLib::CControlUI* control = m_pm.FindControl(name)) {
        control->SetText(text);
    }
}

void ProgressWindow::SetShown(const wchar_t* name, bool shown)
{
    if (DuiLib::CControlUI* control = m_pm.FindControl(name)) {
        control->SetVisible(shown);
    }
}

void ProgressWindow::Render()
{
    const Phase phase = model.GetPhase();
    const bool inProgress = phase == Phase::Waiting || phase == Phase::Running;
    const bool showsBar = inProgress || phase == Phase::Complete;
    const int percent = model.Percent();

    const wchar_t* title = L"IDS_DRAGPROGRESS_TITLE_WAITING";
    if (phase == Phase::Running) {
        title = args.isPad ? L"IDS_DRAGPROGRESS_TITLE_PAD" : L"IDS_DRAGPROGRESS_TITLE_PHONE";
    } else if (phase == Phase::Complete) {
        title = L"IDS_DRAGPROGRESS_TITLE_DONE";
    } else if (phase == Phase::Failed) {
        title = L"IDS_DRAGPROGRESS_TITLE_FAILED";
    } else if (phase == Phase::NoSpace) {
        title = L"IDS_DRAGPROGRESS_TITLE_NOSPACE";
    }
    SetText(L"drag_title", Text(title));
    SetShown(L"drag_percent", showsBar);
    SetText(L"drag_percent", showsBar ? FormatPercent(percent) : std::wstring());

    SetShown(L"progress_layout", showsBar);
    if (DuiLib::CControlUI* fill = m_pm.FindControl(L"drag_progress_fill")) {
        // A width of 0 would mean "take what is left", so an empty bar hides its fill.
        const int fillWidth = (windowWidth - 2 * kSideMargin) * percent / 100;
        fill->SetAttribute(L"width", std::to_wstring(fillWidth > 0 ? fillWidth : 1));
        fill->SetVisible(fillWidth > 0);
    }
    SetText(L"drag_file_finishsize", phase == Phase::Waiting ? std::wstring() : FormatDone(model.Sent(), model.Total()));
    SetText(L"drag_speed", phase == Phase::Running ? FormatSpeed(model.BytesPerSecond()) : std::wstring());
    std::wstring timeLeft;
    if (phase == Phase::Running) {
        timeLeft = FormatTimeLeft(model.SecondsLeft());
    } else if (phase == Phase::Complete) {
        timeLeft = Text(L"IDS_DRAGPROGRESS_DONE");
    }
    SetText(L"drag_time_left", timeLeft);

    const wchar_t* message = nullptr;
    if (phase == Phase::Failed) {
        message = L"IDS_DRAGPROGRESS_FAILED";
    } else if (phase == Phase::NoSpace) {
        message = L"IDS_DRAGPROGRESS_NOSPACE";
    } else if (inProgress && model.DragEndedNotice()) {
        message = L"IDS_DRAGPROGRESS_DRAG_ENDED";
    }
    SetShown(L"drag_message", message != nullptr);
    SetText(L"drag_message", message != nullptr ? Text(message) : std::wstring());

    const bool ended = phase == Phase::Failed || phase == Phase::NoSpace;
    SetShown(L"drag_cancel", inProgress);
    SetShown(L"drag_know", ended);
    // At 100 % there is nothing left to press: the window goes by itself.
    SetShown(L"drag_buttons", inProgress || ended);

    m_pm.NeedUpdate();
    Place(kTitleRows + (showsBar ? kProgressRows : 0) + (message != nullptr ? kMessageRows : 0) +
          (inProgress || ended ? kButtonRows : kBottomMargin));
}

static RECT WorkArea()
{
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return area;
}

int ProgressWindow::BottomEdgeFor(HWND stackOn)
{
    const int margin = DuiLib::CResourceManager::GetInstance()->Scale(kScreenMargin);
    RECT below{};
    if (stackOn != nullptr && IsWindowVisible(stackOn) && GetWindowRect(stackOn, &below)) {
        return below.top - margin / 2;
    }
    return WorkArea().bottom - margin;
}

int ProgressWindow::WidthForTitles()
{
    const DuiLib::CControlUI* title = m_pm.FindControl(L"drag_title");
    HDC dc = m_pm.GetPaintDC();
    if (title == nullptr || dc == nullptr) {
        return kMinWidth;
    }
    int widest = 0;
    const HGDIOBJ old = SelectObject(dc, m_pm.GetFont(title->GetFont()));
    for (const wchar_t* id : kTitles) {
        const std::wstring text = Text(id);
        RECT need{};
        DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        widest = std::max<int>(widest, need.right - need.left);
    }
    SelectObject(dc, old);
    // Measured on screen; the layout is in unscaled pixels. A pixel to spare for rounding.
    const int scale100 = m_pm.Scale(100);
    const int unscaled = scale100 > 0 ? (widest * 100 + scale100 - 1) / scale100 + 1 : widest;
    return std::clamp(kSideMargin + unscaled + kBesideTitle, kMinWidth, kMaxWidth);
}

void ProgressWindow::Place(int height)
{
    HWND window = GetHWND();
    if (window == nullptr) {
        return;
    }
    Resize(windowWidth, height);
    RECT rc{};
    GetWindowRect(window, &rc);
    const int margin = m_pm.Scale(kScreenMargin);
    const int x = WorkArea().right - (rc.right - rc.left) - margin;
    const int y = std::max<int>(WorkArea().top, bottomEdge - (rc.bottom - rc.top));
    SetWindowPos(window, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

std::wstring ProgressWindow::Report()
{
    // Lay out what is pending so the rectangles are those on screen.
    UpdateWindow(GetHWND());
    std::wostringstream out;
    out << L"state=" << PhaseName(model.GetPhase()) << L'\n'
        << L"percent=" << model.Percent() << L'\n'
        << L"notice=" << (model.DragEndedNotice() ? 1 : 0) << L'\n'
        << L"closing=" << (closing ? 1 : 0) << L'\n'
        << L"ready=" << (readySent ? 1 : 0) << L'\n'
        << L"pad=" << (args.isPad ? 1 : 0) << L'\n'
        << L"handled=" << handled << L'\n';
    ForEachNamed(m_pm.GetRoot(), [this, &out](const DuiLib::CControlUI& control) {
        const bool shown = Shown(&control);
        out << L"shown." << control.GetName() << L'=' << (shown ? 1 : 0) << L'\n';
        if (!shown) {
            return;
        }
        std::wstring text = control.GetText();
        for (wchar_t& c : text) {
            if (c == L'\n' || c == L'\r') {
                c = L' ';
            }
        }
        const RECT rc = control.GetPos();
        out << L"text." << control.GetName() << L'=' << text << L'\n'
            << L"fits." << control.GetName() << L'=' << (TextFits(m_pm, control) ? 1 : 0) << L'\n'
            << L"rect." << control.GetName() << L'=' << rc.left << L',' << rc.top << L',' << rc.right << L','
            << rc.bottom << L'\n';
    });
    return out.str();
}

void ProgressWindow::SendReport(HWND to)
{
    const std::wstring report = Report();
    COPYDATASTRUCT data{};
    data.dwData = kDragProgressReportTag;
    data.cbData = static_cast<DWORD>((report.size() + 1) * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(report.c_str());
    DWORD_PTR result = 0;
    SendMessageTimeoutW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(GetHWND()), reinterpret_cast<LPARAM>(&data),
                        SMTO_ABORTIFHUNG, 2000, &result);
}

} // namespace DragProgress
