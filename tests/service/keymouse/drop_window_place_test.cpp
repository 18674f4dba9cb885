// Where the drop window stands and what it takes: never the foreground, never over another
// monitor when parked, never over the other instance's window.
#include "KeyMouseFixture.h"

#include "shell/DropWindowPlace.h"
#include "shell/FileDropTarget.h"
#include "shell/droptarget/FakeDataObject.h"

#include <string>

namespace {

// Rectangles that only touch do not count, because IntersectRect treats right and bottom as
// outside. For example, {0,0,10,10} and {10,0,20,10} give an empty intersection, so the result is
// false.
bool Intersects(const RECT& a, const RECT& b)
{
    RECT both{};
    return IntersectRect(&both, &a, &b) != FALSE;
}

// Returns the folder of the running test program, with its trailing separator, so a file name can
// be appended.
std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // If the path has no separator, npos plus one wraps to zero and the result is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

TEST(DropWindowPlace, ParkedOnNoMonitorAndShownInThePrimaryCorner)
{
    struct Layout {
        const char* name;
        std::vector<RECT> monitors; // the primary first, at (0, 0)
    };
    const Layout layouts[] = {
        {"one", {{0, 0, 1280, 800}}},
        {"second on the right", {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}},
        {"second on the left, negative origin", {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}}},
        {"second below, offset", {{0, 0, 1920, 1080}, {400, 1080, 1680, 2104}}},
        {"second above and left", {{0, 0, 2560, 1440}, {-1920, -1080, 0, 0}}},
        {"three in a row, taller middle", {{0, 0, 1920, 1200}, {-1920, 120, 0, 1200}, {1920, 120, 3840, 1200}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // box starts as the primary and grows to the bounding box of all monitors. For "second on
        // the left" it becomes {-1280, 0, 1920, 1080}.
        RECT box = layout.monitors.front();
        for (const RECT& monitor : layout.monitors) {
            UnionRect(&box, &box, &monitor);
        }
        // The parked rectangle must be non-empty and touch none of the monitors, including those
        // that leave gaps in the bounding box.
        const RECT parked = ParkedDropRect(box);
        EXPECT_GT(parked.right, parked.left);
        for (const RECT& monitor : layout.monitors) {
            EXPECT_FALSE(Intersects(parked, monitor));
        }
        const RECT& primary = layout.monitors.front();
        // The shown rectangle must lie wholly inside the primary, flush with its bottom-right
        // corner and kDropWindowSquare wide.
        const RECT shown = ShownDropRect(primary);
        RECT inside{};
        IntersectRect(&inside, &shown, &primary);
        EXPECT_TRUE(EqualRect(&inside, &shown));
        EXPECT_EQ(shown.right, primary.right);
        EXPECT_EQ(shown.bottom, primary.bottom);
        EXPECT_EQ(shown.right - shown.left, kDropWindowSquare);
    }
}

// An application of another process holds the foreground; the module's window comes and goes.
class DropWindowActivation : public KeyMouseFixture {
protected:
    // Closes the helper application first and gives it five seconds to exit before killing it,
    // then lets the base fixture tear down.
    void TearDown() override
    {
        if (app != nullptr) {
            PostMessageW(app, WM_CLOSE, 0, 0);
        }
        if (process.hProcess != nullptr) {
            if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0) {
                TerminateProcess(process.hProcess, 1);
            }
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        KeyMouseFixture::TearDown();
    }

    // Starts the application and waits until its window is the foreground one.
    HWND StartForegroundApplication()
    {
        // The path is quoted so a program folder containing spaces stays one argument.
        // CreateProcessW may write into its command buffer, which is why it gets the data of a
        // non-const string.
        std::wstring command = L"\"" + ProgramFolder() + L"foreground-window.exe\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            ADD_FAILURE() << "foreground-window.exe did not start, error " << GetLastError();
            return nullptr;
        }
        // Polls for up to ten seconds, in 20 ms steps, until the helper's window both exists and
        // holds the foreground.
        const ULONGLONG end = GetTickCount64() + 10000;
        while (GetTickCount64() < end) {
            Pump();
            app = FindWindowW(L"BasicDragForegroundFixture", nullptr);
            if (app != nullptr && GetForegroundWindow() == app) {
                return app;
            }
            Sleep(20);
        }
        ADD_FAILURE() << "the application window never became the foreground one";
        return nullptr;
    }

    // Lets the window manager settle what the calls asked for.
    static void Settle()
    {
        // Pumps for about 100 ms in all, so that position and activation requests take effect
        // before the checks.
        for (int i = 0; i < 10; ++i) {
            Pump();
            Sleep(10);
        }
    }

    PROCESS_INFORMATION process{};
    HWND app = nullptr;
};

TEST_F(DropWindowActivation, TheApplicationKeepsTheForegroundWhenThePointerCrossesAndADragEnters)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    // The window is parked first, so the START below is what shows it.
    DragDropWindow::ShowDragDropWindow(false);
    ASSERT_NE(StartForegroundApplication(), nullptr);

    // START shows the window in the corner, yet the application must keep the foreground and the
    // window must not take focus.
    service->OnKeyMouseCallback("START", 0);
    Settle();
    EXPECT_TRUE(IsWindowVisible(window.GetHWND()));
    EXPECT_EQ(GetForegroundWindow(), app);
    EXPECT_NE(GetFocus(), window.GetHWND());

    // A drag from the PC comes over the window: it answers without taking anything.
    FakeDataObject data;
    data.OfferText(L"hello");
    const POINT center = WindowCenter();
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_NE(window.dropTarget, nullptr);
    // A PC drag entering over the window is answered without activating it.
    window.dropTarget->OnDragEnter(&data, MK_LBUTTON, POINTL{center.x, center.y}, &effect);
    Settle();
    EXPECT_EQ(GetForegroundWindow(), app);
    window.dropTarget->OnDragLeave();

    // The pointer comes back: parked, and still the application's.
    service->OnKeyMouseCallback("POST_END", 1);
    Settle();
    EXPECT_EQ(GetForegroundWindow(), app);
    EXPECT_FALSE(Intersects(WindowRect(), ShownDropRectNow()));
}

TEST_F(DropWindowActivation, AClickOnTheShownWindowDoesNotActivateIt)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    ASSERT_NE(StartForegroundApplication(), nullptr);
    DragDropWindow::ShowDragDropWindow(true);
    Settle();

    // The window refuses activation in two ways: it answers WM_MOUSEACTIVATE with MA_NOACTIVATE,
    // and it carries the WS_EX_NOACTIVATE style.
    EXPECT_EQ(SendMessageW(window.GetHWND(), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(window.GetHWND()),
                           MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);
    EXPECT_NE(GetWindowLongW(window.GetHWND(), GWL_EXSTYLE) & WS_EX_NOACTIVATE, 0);
    EXPECT_EQ(GetForegroundWindow(), app);
}

// The other instance's window, in the same corner, goes out of the way when this one shows.
TEST_F(KeyMouseFixture, ShowingTheWindowParksTheOtherInstancesWindow)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // A second DragDropWindow of kind 0, titled "DragDropWindowPhone", stands in the place of the
    // other instance's window.
    DragDropWindow other;
    other.deviceKind = 0;
    ASSERT_NE(other.Create(nullptr, L"DragDropWindowPhone", WS_POPUP, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr),
              nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    // The phone's window was left shown in the corner.
    const RECT corner = ShownDropRectNow();
    // It is placed topmost in exactly the corner this instance uses, so the two windows would
    // overlap once this one shows.
    SetWindowPos(other.GetHWND(), HWND_TOPMOST, corner.left, corner.top, kDropWindowSquare, kDropWindowSquare,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);

    DragDropWindow::ShowDragDropWindow(true);
    Pump();

    // Showing this instance's window must move the other one off the corner and leave this one
    // under the centre point.
    EXPECT_FALSE(Intersects(other.GetRect(), corner));
    EXPECT_TRUE(Intersects(WindowRect(), corner));
    POINT centre = WindowCenter();
    EXPECT_EQ(WindowFromPoint(centre), window.GetHWND());
    DestroyWindow(other.GetHWND());
}

} // namespace
