// Buttons close the dialog; the risk-file buttons also post the user's choice. The dialog can
// be moved by its title, and grows with its message.
#include "DialogTestSupport.h"

#include "progress/FileDragDlgMgr.h"
#include "messages/MessageIds.h"
#include "service/state/ServiceFixture.h"

#include <functional>

using namespace dialog_test;

namespace {

// Sets the service up before the UI thread and closes dialogs before the service goes down, so no
// dialog outlives what its buttons post to.
class DialogButtonTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        PrepareUiThread();
    }
    void TearDown() override
    {
        CloseDialogs();
        ServiceFixture::TearDown();
    }

    // Shows `name` (and the row that holds it) as a layout may.
    static void Reveal(FileDragDlg* dialog, const wchar_t* name)
    {
        // Walks from the control up through every parent, because Shown needs the whole chain
        // visible.
        for (DuiLib::CControlUI* c = Control(dialog, name); c != nullptr; c = c->GetParent()) {
            c->SetVisible(true);
        }
    }

    static bool Closes(HWND window)
    {
        // Waits up to PumpUntil's default five seconds for the window to be destroyed.
        return PumpUntil([window] { return !IsWindow(window); });
    }
};

struct CloseCase {
    const char* name;
    std::function<void()> open;
    const wchar_t* button;
    // True when the opened dialog hides this button; the test then reveals it before clicking.
    bool hiddenByTheKind;
};

// Lets the test framework print a case by its name instead of its raw bytes.
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

const CloseCase kCloseCases[] = {
    {"drag_know", [] { FileDragDlgMgr::ShowResultDialog(4); }, L"drag_know", false},
    {"drag_close", [] { FileDragDlgMgr::ShowNoSpaceDialog(5000, 0); }, L"drag_close", false},
    {"dragfile_tryagain_btn", [] { FileDragDlgMgr::ShowResultDialog(0); }, L"dragfile_tryagain_btn", false},
    {"drag_cancel", [] { FileDragDlgMgr::ShowFolderDialog(true); }, L"drag_cancel", true},
    {"dragfile_tryagain_cancel", [] { FileDragDlgMgr::ShowResultDialog(3); }, L"dragfile_tryagain_cancel", true},
};

class DialogCloseTest : public DialogButtonTest, public ::testing::WithParamInterface<CloseCase> {};

} // namespace

TEST_P(DialogCloseTest, ButtonClosesTheDialogAndSendsNothing)
{
    const CloseCase& c = GetParam();
    // Even with the service initialised, none of these buttons posts anything.
    ASSERT_TRUE(Init(0));
    c.open();
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();
    EXPECT_EQ(Shown(dialog, c.button), !c.hiddenByTheKind);
    if (c.hiddenByTheKind) {
        Reveal(dialog, c.button);
    }
    Click(dialog, c.button);
    EXPECT_TRUE(Closes(window));
    // After closing, the window no longer maps back to a dialog object.
    EXPECT_EQ(FileDragDlg::FromHandle(window), nullptr);
    EXPECT_TRUE(Posts().empty());
}

// Each instance is named by its case, so results read as
// Buttons/DialogCloseTest.ButtonClosesTheDialogAndSendsNothing/drag_know.
INSTANTIATE_TEST_SUITE_P(Buttons, DialogCloseTest, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(DialogButtonTest, RiskFileContinuePostsOneAndCloses)
{
    ASSERT_TRUE(Init(0));
    FileDragDlgMgr::ShowResultDialog(4);
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();
    Reveal(dialog, L"open_risk_file_continue");
    Click(dialog, L"open_risk_file_continue");
    // Exactly one post, carrying "1\n"; it is checked before the close, so it cannot depend on the
    // window going away.
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_NOTIFY_MIRROR, Msg::MSG_DIALOG_CHOICE, "1\n", false}}));
    EXPECT_TRUE(Closes(window));
}

TEST_F(DialogButtonTest, RiskFileCancelPostsZeroAndCloses)
{
    ASSERT_TRUE(Init(1));
    FileDragDlgMgr::ShowFolderDialog(false);
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();
    Reveal(dialog, L"open_risk_file_cancel");
    Click(dialog, L"open_risk_file_cancel");
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_NOTIFY_MIRROR, Msg::MSG_DIALOG_CHOICE, "0\n", false}}));
    EXPECT_TRUE(Closes(window));
}

// No Init here: the click still closes the dialog when nothing can receive its choice.
TEST_F(DialogButtonTest, RiskFileChoiceWithoutServiceStillCloses)
{
    FileDragDlgMgr::ShowResultDialog(4);
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();
    Reveal(dialog, L"open_risk_file_continue");
    Click(dialog, L"open_risk_file_continue");
    EXPECT_TRUE(Closes(window));
}

TEST_F(DialogButtonTest, ClickOutsideTheButtonsDoesNothing)
{
    ASSERT_TRUE(Init(0));
    FileDragDlgMgr::ShowResultDialog(4);
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();
    // Clicks on the message and percentage texts; 200 ms of pumping gives any close or post time
    // to happen.
    Click(dialog, L"drag_nospace");
    Click(dialog, L"drag_percent");
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(FileDragDlg::FromHandle(window), dialog);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(DialogButtonTest, TitleMovesTheDialogButtonsAndMessageDoNot)
{
    FileDragDlgMgr::ShowResultDialog(4);
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();
    const auto hitTest = [&](const wchar_t* name) {
        // WM_NCHITTEST takes screen coordinates, so each client-space centre is converted first.
        POINT pt = CentreOf(dialog, name);
        ClientToScreen(window, &pt);
        return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    };
    EXPECT_EQ(hitTest(L"drag_percent"), HTCAPTION);
    EXPECT_EQ(hitTest(L"drag_know"), HTCLIENT);
    EXPECT_EQ(hitTest(L"drag_close"), HTCLIENT);
    EXPECT_EQ(hitTest(L"drag_nospace"), HTCLIENT);
}

namespace {

class DialogHeightTest : public UiThreadTest, public ::testing::WithParamInterface<int> {};

// Outer height of a dialog sized to `message`.
int HeightFor(FileDragDlg* dialog, const std::wstring& message)
{
    // Sets the message and refits, then checks that only the height changed: the width stays 400
    // scaled units.
    Control(dialog, L"drag_nospace")->SetText(message);
    dialog->FitToMessage(true);
    RECT rc{};
    GetWindowRect(dialog->GetHWND(), &rc);
    EXPECT_EQ(rc.right - rc.left, Scale(400));
    return rc.bottom - rc.top;
}

} // namespace

TEST_P(DialogHeightTest, ManyLinesMakeTheDialogTallerAndNoWider)
{
    // Runs at each DPI in the list; the shared TearDown resets it to 0.
    DuiLib::CResourceManager::GetInstance()->SetDpi(GetParam());
    FileDragDlg* dialog = FileDragDlg::Open();
    ASSERT_NE(dialog, nullptr);
    const int one = HeightFor(dialog, L"one line");
    const int two = HeightFor(dialog, L"one line\nand another");
    const int five = HeightFor(dialog, L"1\n2\n3\n4\n5");
    // One line's height is the step from one to two lines; the single-line dialog is 152 scaled
    // units plus that one line, and five lines add four more steps.
    const int line = two - one;
    EXPECT_GT(line, 0);
    EXPECT_EQ(one - Scale(152), line);
    EXPECT_EQ(five - one, 4 * line);
    // A long sentence wraps at the message width instead of widening the dialog.
    const int wrapped = HeightFor(dialog, std::wstring(40, L'x').append(L" ").append(std::wstring(40, L'y')));
    // The two 40-letter words, 81 characters in all, wrap to exactly two lines.
    EXPECT_EQ(wrapped - one, line);
}

INSTANTIATE_TEST_SUITE_P(Dpi, DialogHeightTest, ::testing::Values(96, 144));
