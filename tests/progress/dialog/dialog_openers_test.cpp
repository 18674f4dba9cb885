// Each opener queues a dialog that appears on the UI thread with its kind's texts, controls,
// window style, size and place.
#include "DialogTestSupport.h"

#include "progress/FileDragDlgMgr.h"

#include <gmock/gmock.h>

#include <functional>
#include <thread>

using namespace dialog_test;

namespace {

// Which button row a kind shows: Acknowledge means the "drag_know" pair, TryAgain the
// "dragfile_tryagain" pair; the kind test expects exactly one of the two pairs visible.
enum class Buttons { Acknowledge, TryAgain };

// One dialog kind: the opener to call, the string ids its title and message must match, the button
// row it shows, and whether the sized window ends up centred vertically on the work area.
struct KindCase {
    const char* name;
    std::function<void()> open;
    const wchar_t* titleId;
    const wchar_t* messageId;
    const wchar_t* messageValue; // the formatted size of the no-space kinds
    Buttons buttons;
    bool centredAfterSizing;
};

// Lets gtest print a case by its name in failure output instead of dumping its raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

// The no-space rows pass 1572864 bytes (1.5 MiB). Direction 0 shows "1.50" with the MB string.
// Direction 1 cuts to hundredths and adds one unit, giving "2.50". With 1073741824 bytes,
// direction 1 gives 1.00 GB plus one, shown as "2.00" with the GB string. Result kinds 0 to 3 keep
// the position they had before sizing.
const KindCase kKinds[] = {
    {"text_too_long", [] { FileDragDlgMgr::ShowResultDialog(0); }, L"IDS_HF_DRAG_FILE_FAILED",
     L"IDS_HF_DRAG_FILE_WORD_EXCEED_LIMIT", nullptr, Buttons::TryAgain, false},
    {"unsupported_file", [] { FileDragDlgMgr::ShowResultDialog(1); }, L"IDS_FILETRANSFER_STATE_STRING_FAILED",
     L"IDS_DRAG_DENY_ACCESS_3", nullptr, Buttons::TryAgain, false},
    {"unreadable_files", [] { FileDragDlgMgr::ShowResultDialog(2); }, L"IDS_DRAG_DENY_ACCESS_2",
     L"IDS_DRAG_DENY_ACCESS", nullptr, Buttons::TryAgain, false},
    {"target_folder_denied", [] { FileDragDlgMgr::ShowResultDialog(3); }, L"IDS_FILETRANSFER_STATE_STRING_FAILED",
     L"IDS_DRAG_DENY_ACCESS_4", nullptr, Buttons::TryAgain, false},
    {"file_exists", [] { FileDragDlgMgr::ShowResultDialog(4); }, L"IDS_FILETRANSFER_STATE_STRING_FAILED",
     L"IDS_HF_DRAG_EXIST", nullptr, Buttons::Acknowledge, true},
    {"folder_first_form", [] { FileDragDlgMgr::ShowFolderDialog(false); }, L"IDS_FILETRANSFER_STATE_STRING_FAILED",
     L"IDS_HF_DRAG_FILE_NOT_SUPOOT_FOLDER", nullptr, Buttons::Acknowledge, true},
    {"folder_second_form", [] { FileDragDlgMgr::ShowFolderDialog(true); }, L"IDS_FILETRANSFER_STATE_STRING_FAILED",
     L"IDS_HF_DRAG_FILE_NOT_SUPOOT_FOLDER_2", nullptr, Buttons::Acknowledge, true},
    {"no_space_pc_to_peer", [] { FileDragDlgMgr::ShowNoSpaceDialog(1572864, 0); }, L"IDS_HF_DRAG_NOSPACE_TITLE",
     L"IDS_SCREEN_TRANSFILE_NOSPACE_MB", L"1.50", Buttons::Acknowledge, true},
    {"no_space_peer_to_pc", [] { FileDragDlgMgr::ShowNoSpaceDialog(1572864, 1); }, L"IDS_HF_DRAG_NOSPACE_TITLE",
     L"IDS_HF_DRAG_NOSPACE", L"2.50", Buttons::Acknowledge, true},
    {"no_space_peer_to_pc_gb", [] { FileDragDlgMgr::ShowNoSpaceDialog(1073741824, 1); }, L"IDS_HF_DRAG_NOSPACE_TITLE",
     L"IDS_HF_DRAG_NOSPACE_2", L"2.00", Buttons::Acknowledge, true},
};

// The work area of the monitor nearest the window, which excludes taskbars; the placement checks
// compare the window's centre with this rectangle's centre.
RECT WorkArea(HWND window)
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

// Height the message needs at the dialog's message width, measured here with plain GDI.
int NeededMessageHeight(FileDragDlg* dialog)
{
    DuiLib::CControlUI* message = Control(dialog, L"drag_nospace");
    HDC dc = GetDC(dialog->GetHWND());
    // Measures with the message control's own font; the old font is selected back before the DC is
    // released.
    const HGDIOBJ old = SelectObject(dc, dialog->GetPaintManager().GetFont(message->GetFont()));
    // The 9999-pixel height leaves the box open-ended. DT_CALCRECT then shrinks rc to the wrapped
    // text without drawing, so the result depends only on the font, the text and the width
    // Scale(352).
    RECT rc{0, 0, Scale(352), 9999};
    DrawTextW(dc, message->GetText().c_str(), -1, &rc, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(dialog->GetHWND(), dc);
    return rc.bottom - rc.top;
}

// Runs each KindCase on the UI-thread fixture; the cases are bound by INSTANTIATE_TEST_SUITE_P
// below.
class DialogKindTest : public UiThreadTest, public ::testing::WithParamInterface<KindCase> {};

} // namespace

TEST_P(DialogKindTest, OpenerShowsTheKindOnTheUiThread)
{
    const KindCase& kind = GetParam();
    kind.open();
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();
    // The dialog's window must belong to this test thread, even though the opener only queued it.
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());

    EXPECT_EQ(TextOf(dialog, L"drag_percent"), Localised(kind.titleId));
    // messageValue is null for the kinds whose message takes no size argument.
    EXPECT_EQ(TextOf(dialog, L"drag_nospace"), Localised(kind.messageId, kind.messageValue));

    EXPECT_TRUE(Shown(dialog, L"drag_percent"));
    EXPECT_TRUE(Shown(dialog, L"drag_nospace"));
    EXPECT_FALSE(Shown(dialog, L"progress_layout"));
    EXPECT_FALSE(Shown(dialog, L"drag_sending"));
    EXPECT_FALSE(Shown(dialog, L"drag_cancel"));
    EXPECT_FALSE(Shown(dialog, L"open_risk_file"));
    // Exactly one button row is visible, either the acknowledge pair or the try-again pair; the
    // try-again cancel button is never shown.
    const bool acknowledge = kind.buttons == Buttons::Acknowledge;
    EXPECT_EQ(Shown(dialog, L"drag_cancel_know"), acknowledge);
    EXPECT_EQ(Shown(dialog, L"drag_know"), acknowledge);
    EXPECT_EQ(Shown(dialog, L"dragfile_tryagain"), !acknowledge);
    EXPECT_EQ(Shown(dialog, L"dragfile_tryagain_btn"), !acknowledge);
    EXPECT_FALSE(Shown(dialog, L"dragfile_tryagain_cancel"));
}

TEST_P(DialogKindTest, WindowIsAPopupToolWindowOnTopSizedToItsMessage)
{
    const KindCase& kind = GetParam();
    kind.open();
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();

    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    // Every bit of this style mask must be set; the checks below add no child style, a tool-window
    // and topmost extended style, and no parent.
    EXPECT_EQ(style & 0x808A0000u, 0x808A0000u);
    EXPECT_EQ(style & WS_CHILD, 0u);
    EXPECT_NE(exStyle & WS_EX_TOOLWINDOW, 0u);
    EXPECT_NE(exStyle & WS_EX_TOPMOST, 0u);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetParent(window), nullptr);

    // The expected height is the measured message plus a fixed Scale(152), at a fixed width of
    // Scale(400). For example, a message measuring 40 pixels needs a window 40 + Scale(152) tall.
    const int needed = NeededMessageHeight(dialog);
    EXPECT_GT(needed, 0);
    RECT rc{};
    GetWindowRect(window, &rc);
    EXPECT_EQ(rc.right - rc.left, Scale(400));
    EXPECT_EQ(rc.bottom - rc.top, needed + Scale(152));
    // The message gets all the room it needs, at the width it was measured for.
    UpdateWindow(window);
    const RECT message = Control(dialog, L"drag_nospace")->GetPos();
    // The message's height is checked with at least, not equal, since layout may give it more
    // room; it must still end inside the client area.
    EXPECT_GE(message.bottom - message.top, needed);
    EXPECT_EQ(message.right - message.left, Scale(352));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_LE(message.bottom, client.bottom);

    const RECT area = WorkArea(window);
    // Centres are compared within 1 pixel, because halving an odd width or height truncates.
    EXPECT_NEAR((rc.left + rc.right) / 2, (area.left + area.right) / 2, 1);
    if (kind.centredAfterSizing) {
        EXPECT_NEAR((rc.top + rc.bottom) / 2, (area.top + area.bottom) / 2, 1);
    } else {
        // Still where the centring of the unsized dialog put it.
        const int firstHeight = Scale(dialog->GetPaintManager().GetInitSize().cy);
        // The top stays where centring at the initial height put it, (work top + work bottom -
        // initial height) / 2, so the extra height sizing adds extends downward.
        EXPECT_NEAR(rc.top, (area.top + area.bottom - firstHeight) / 2, 1);
    }
}

// Test names come from each case's name field, as in
// Kinds/DialogKindTest.OpenerShowsTheKindOnTheUiThread/file_exists.
INSTANTIATE_TEST_SUITE_P(Kinds, DialogKindTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

using DialogOpenerTest = UiThreadTest;

TEST_F(DialogOpenerTest, OpenerFromAnotherThreadOnlyQueuesTheDialog)
{
    // The worker is joined before the check, so the opener has already returned; no dialog window
    // exists until WaitForDialog pumps the queued request on this thread.
    std::thread worker([] { FileDragDlgMgr::ShowResultDialog(2); });
    worker.join();
    EXPECT_TRUE(DialogWindows().empty());
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(dialog->GetHWND(), nullptr), GetCurrentThreadId());
    EXPECT_EQ(TextOf(dialog, L"drag_percent"), Localised(L"IDS_DRAG_DENY_ACCESS_2"));
}

TEST_F(DialogOpenerTest, KindPastTheTableShowsTheDialogAsMade)
{
    // 7 lies past kinds 0 to 4 above. The dialog keeps its built-in empty texts, a non-topmost
    // style and its initial size, and drag_know stays visible as the way to close it.
    FileDragDlgMgr::ShowResultDialog(7);
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();
    EXPECT_EQ(TextOf(dialog, L"drag_percent"), L"");
    EXPECT_EQ(TextOf(dialog, L"drag_nospace"), L"");
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    RECT rc{};
    GetWindowRect(window, &rc);
    const SIZE made = dialog->GetPaintManager().GetInitSize();
    EXPECT_EQ(rc.right - rc.left, Scale(made.cx));
    EXPECT_EQ(rc.bottom - rc.top, Scale(made.cy));
    // Still closable.
    EXPECT_TRUE(Shown(dialog, L"drag_know"));
}

TEST_F(DialogOpenerTest, UnknownDirectionSetsTheTitleButNoMessage)
{
    // Direction 2 is neither 0 nor 1: the title is still set but the message stays empty.
    FileDragDlgMgr::ShowNoSpaceDialog(1572864, 2);
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(dialog, L"drag_percent"), Localised(L"IDS_HF_DRAG_NOSPACE_TITLE"));
    EXPECT_EQ(TextOf(dialog, L"drag_nospace"), L"");
}

TEST_F(DialogOpenerTest, EachEventMakesItsOwnDialog)
{
    FileDragDlgMgr::ShowFolderDialog(false);
    FileDragDlgMgr::ShowResultDialog(2);
    FileDragDlgMgr::ShowResultDialog(1);
    // Three requests must yield three separate windows, not one reused window; the messages are
    // then compared in any order.
    ASSERT_TRUE(PumpUntil([] { return DialogWindows().size() == 3; }));
    std::vector<std::wstring> messages;
    for (HWND window : DialogWindows()) {
        messages.push_back(TextOf(FileDragDlg::FromHandle(window), L"drag_nospace"));
    }
    EXPECT_THAT(messages, ::testing::UnorderedElementsAre(Localised(L"IDS_HF_DRAG_FILE_NOT_SUPOOT_FOLDER"),
                                                          Localised(L"IDS_DRAG_DENY_ACCESS"),
                                                          Localised(L"IDS_DRAG_DENY_ACCESS_3")));
}
