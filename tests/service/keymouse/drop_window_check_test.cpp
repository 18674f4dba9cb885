// The drop window's check before a drag out, and a press on the real window with real
// injected input.
#include "KeyMouseFixture.h"

// Gives the tests a single static way into the window's CanStartDrag check.
class DragDropWindowProbe {
public:
    static bool CanStartDrag(DragDropWindow& window) { return window.CanStartDrag(); }
};

using DropWindowCheck = KeyMouseFixture;

TEST_F(DropWindowCheck, DragOutNeedsAnIdleServiceThePrimaryButtonDownAndAPressOnTheWindow)
{
    // Each case sets the drag state, the button swap, both buttons and whether the window saw a
    // press. allowed is the answer CanStartDrag must give, and reports says whether a refusal
    // posts a release result. By the table, a drag out is allowed only in Idle, with the primary
    // button down (left, or right when swapped) and a press seen. A refusal in Idle posts one
    // release result, and a refusal in a busy state posts nothing.
    struct Case {
        uint32_t state;
        int swapped;
        bool left;
        bool right;
        bool pressSeen;
        bool allowed;
        bool reports;
    };
    const Case cases[] = {
        {Idle, 0, true, false, true, true, false},
        {PeerTextDragging, 0, true, false, true, false, false},
        {PcFileDragNotified, 0, false, false, false, false, false},
        {Idle, 0, true, false, false, false, true},
        {Idle, 0, false, true, true, false, true},
        {Idle, 1, true, false, true, false, true},
        {Idle, 1, false, true, true, true, false},
    };
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << c.swapped << c.left << c.right << c.pressSeen);
        // posts is cleared each round, so every case checks only its own posts.
        posts.clear();
        service->dragState = c.state;
        seam->SetMetric(SM_SWAPBUTTON, c.swapped);
        seam->SetButtons(c.left, c.right);
        window.mouseDownSeen = c.pressSeen;

        EXPECT_EQ(DragDropWindowProbe::CanStartDrag(window), c.allowed);

        const std::vector<Posted> expected =
            c.reports ? std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, ReleaseBody(0, false), false}}
                      : std::vector<Posted>{};
        EXPECT_EQ(Posts(), expected);
        // The check leaves the drag state as it found it, whatever it answers.
        EXPECT_EQ(service->dragState, c.state);
    }
    service->dragState = Idle;
}

TEST_F(DropWindowCheck, DragOutWithoutAServiceIsRefused)
{
    // Start is never called here, so no service exists, and the check refuses even with the button
    // down and a press seen.
    seam->SetButtons(true, false);
    window.mouseDownSeen = true;
    EXPECT_FALSE(DragDropWindowProbe::CanStartDrag(window));
}

TEST_F(DropWindowCheck, DragOutOfAMirrorDragAsksTheHostForTheButton)
{
    std::shared_ptr<DragDropService> service = Start(0);
    ASSERT_NE(service, nullptr);
    // With startFromMirrorWnd set, the physically released buttons do not count and the host's
    // reply decides. The reply answers "1" only to the query body "1". The single send shows that
    // only the left-button question is asked.
    service->startFromMirrorWnd = true;
    seam->SetButtons(false, false);
    window.mouseDownSeen = true;
    SetHostReply([](int32_t, const std::string& body) { return body == "1" ? std::string("1") : std::string("0"); });

    EXPECT_TRUE(DragDropWindowProbe::CanStartDrag(window));
    EXPECT_EQ(Sends(), (std::vector<Sent>{{Msg::TARGET_HOST_PHONE, Msg::MSG_REMOTE_KEY_STATE, "1"}}));
}

// The Win32 seam end to end: the synthesised press reaches the window and the button state,
// and the release lets go of it again.
TEST_F(DropWindowCheck, SynthesisedPressAndReleaseReachTheRealWindow)
{
    // Install(nullptr) puts the real Win32 seam in place, as the last test confirms through Get.
    // The press below is therefore real injected input.
    InputSeam::Install(nullptr);
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    const POINT centre = WindowCenter();
    ASSERT_TRUE(SetCursorPos(centre.x, centre.y));
    Pump();
    ASSERT_TRUE(DragDropService::IsPointInDragWindow(centre.x, centre.y));

    ASSERT_TRUE(service->DownMouseAtDragDropWindow());
    // The window records the press only when its messages are pumped, so Pump runs inside the
    // wait.
    EXPECT_TRUE(WaitUntil([&] {
        Pump();
        return window.mouseDownSeen;
    }));
    EXPECT_TRUE(service->IsLeftButtonPressed());
    EXPECT_TRUE(DragDropWindowProbe::CanStartDrag(window));

    service->ReleaseLogicalMouse();
    EXPECT_TRUE(WaitUntil([&] {
        Pump();
        return !window.mouseDownSeen;
    }));
    EXPECT_FALSE(service->IsLeftButtonPressed());
    // A press and release that both land leave no release result posted.
    EXPECT_TRUE(Posts().empty());
}

TEST_F(DropWindowCheck, Win32SeamAnswersFromTheRealDesktop)
{
    EXPECT_EQ(InputSeam::Get(), seam);
    InputSeam::Install(nullptr);
    std::shared_ptr<InputSeam> real = InputSeam::Get();
    ASSERT_NE(dynamic_cast<Win32InputSeam*>(real.get()), nullptr);

    ASSERT_TRUE(MakeNativeWindow(0));
    const POINT centre = WindowCenter();
    EXPECT_EQ(real->WindowAt(centre), window.GetHWND());
    EXPECT_EQ(real->ClassNameOf(window.GetHWND()), L"basic_drag_drop_window");

    // An offset from the centre makes the read-back show that the cursor really moved.
    ASSERT_TRUE(real->MoveCursor(centre.x - 3, centre.y + 2));
    POINT cursor{};
    ASSERT_TRUE(real->CursorPos(cursor));
    EXPECT_EQ(cursor.x, centre.x - 3);
    EXPECT_EQ(cursor.y, centre.y + 2);

    EXPECT_EQ(real->Metric(SM_CXSCREEN), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_GT(real->Metric(SM_CXVIRTUALSCREEN), 0);

    wchar_t temp[MAX_PATH]{};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    uint64_t available = 0;
    // The first two characters of the temp path, such as "C:", name its drive. A path on a drive
    // that does not exist makes the query fail.
    EXPECT_TRUE(real->DiskFreeSpace(std::wstring(temp, 2), available));
    EXPECT_GT(available, 0u);
    EXPECT_FALSE(real->DiskFreeSpace(L"Q:\\no\\such\\folder", available));
}
