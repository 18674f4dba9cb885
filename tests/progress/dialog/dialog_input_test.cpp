// A real mouse click reaches the dialog on screen. Injected input goes to whatever window is
// under the cursor, so these cases run alone.
#include "DialogTestSupport.h"

#include "progress/FileDragDlgMgr.h"

using namespace dialog_test;

using DialogInputTest = UiThreadTest;

TEST_F(DialogInputTest, RealMouseClickOnTheButtonClosesTheDialog)
{
    FileDragDlgMgr::ShowResultDialog(2);
    FileDragDlg* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    HWND window = dialog->GetHWND();
    POINT pt = CentreOf(dialog, L"dragfile_tryagain_btn");
    ClientToScreen(window, &pt);
    // Topmost and shown: the button is what the user would hit.
    ASSERT_EQ(WindowFromPoint(pt), window);
    SetCursorPos(pt.x, pt.y);
    mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    PumpFor(std::chrono::milliseconds(50));
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    EXPECT_TRUE(PumpUntil([window] { return !IsWindow(window); }));
}
