// The host's key-mouse commands and the stop-share report.
#include "KeyMouseFixture.h"
#include "support/LogCapture.h"

namespace {

// Builds the full log line the service writes: the prefix, the message, then the function name in
// parentheses.
std::wstring Line(const wchar_t* message, const wchar_t* function)
{
    return std::wstring(L"[Screnix][DragDropService]") + message + L"(DragDropService::" + function + L")";
}

// Returns the bottom-right 100 by 100 square of the primary screen, where START places the window.
// On a 1920 by 1080 screen it is {1820, 980, 1920, 1080}.
RECT ActiveSquare()
{
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    RECT rc{};
    rc.left = cx - 100;
    rc.top = cy - 100;
    rc.right = cx;
    rc.bottom = cy;
    return rc;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

constexpr const wchar_t* kWorkerLine = L"DRAGDROP - physical mouse is released, should release logical mouse!";

} // namespace

class KeyMouseCommands : public KeyMouseFixture {
protected:
    // Waits until the release worker has posted and let go of the service.
    bool WaitForWorker(const std::shared_ptr<DragDropService>& service)
    {
        // First waits for the worker's post, then for the use count to fall to two or less, which
        // shows the worker has dropped the reference it held.
        return WaitUntil([&] { return !Posts().empty(); }) && WaitUntil([&] { return service.use_count() <= 2; });
    }
};

TEST_F(KeyMouseCommands, StartShowsTheWindowWhateverTheStateAndLogsAStateOtherThanIdle)
{
    struct Case {
        uint32_t state;
        bool logs;
    };
    // In every state START marks the mouse shared, clears requestDragPending, moves the window to
    // the corner and posts nothing. Only a state other than Idle is logged, and the state itself
    // is kept.
    for (const Case& c : {Case{Idle, false}, Case{PeerFileDragging, true}, Case{PcFileSending, true}}) {
        SCOPED_TRACE(c.state);
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        if (window.GetHWND() == nullptr) {
            ASSERT_TRUE(MakeNativeWindow(1));
        }
        // Parks the window first, so the later match with ActiveSquare shows that START moved it.
        DragDropWindow::ShowDragDropWindow(false);
        ASSERT_FALSE(SameRect(WindowRect(), ActiveSquare()));
        seam->SetButtons(true, false);
        service->dragState = c.state;
        service->requestDragPending = true;
        LogCapture log;

        service->OnKeyMouseCallback("START", 0);

        EXPECT_TRUE(service->mouseShared);
        EXPECT_FALSE(service->requestDragPending);
        EXPECT_TRUE(SameRect(WindowRect(), ActiveSquare()));
        EXPECT_EQ(service->dragState, c.state);
        EXPECT_TRUE(Posts().empty());
        const std::wstring stateLine = L"[Screnix][DragDropService]DRAGDROP - start state " + std::to_wstring(c.state) +
                                       L" is not 0, return...(DragDropService::OnCommandStart)";
        EXPECT_EQ(log.Has(3, stateLine), c.logs);
        // Returns to Idle and tears down, so the next case's Start begins fresh.
        service->dragState = Idle;
        DragDropService::Teardown();
        posts.clear();
    }
}

TEST_F(KeyMouseCommands, StartEndsAPeerDragWhoseButtonWasReleasedBeforeTheTakeOver)
{
    struct Case {
        bool incoming;
        uint32_t hash;
        bool handled;
        bool leftDown;
        bool reports;
    };
    // START reports a release result only in the first case: no incoming peer drag, a nonzero
    // stop-share hash not yet handled, and the left button up. Changing any one of those four
    // inputs suppresses both the report and its log line.
    const Case cases[] = {
        {false, 7, false, false, true},  {true, 7, false, false, false}, {false, 0, false, false, false},
        {false, 7, true, false, false},  {false, 7, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.incoming << c.hash << c.handled << c.leftDown);
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        service->peerDragIncoming = c.incoming;
        service->stopShareDragState = c.hash;
        service->stopShareDragHandled = c.handled;
        seam->SetButtons(c.leftDown, false);
        LogCapture log;

        service->OnKeyMouseCallback("START", 0);

        const std::vector<Posted> expected = c.reports
            ? std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, ReleaseBody(0, false), false}}
            : std::vector<Posted>{};
        EXPECT_EQ(Posts(), expected);
        EXPECT_EQ(log.Has(3, Line(L"DRAGDROP - mouse is released before, release remote...", L"OnCommandStart")),
                  c.reports);
        DragDropService::Teardown();
        posts.clear();
    }
}

TEST_F(KeyMouseCommands, EndOfANotifiedPcDragResetsItAndTakesOverThePeersDrag)
{
    // In both notified PC drag states, END returns to Idle, clears the pending request and posts
    // the pad's drag request. The left button is still held, so no press is injected.
    for (uint32_t state : {PcFileDragNotified, PcTextDragNotified}) {
        SCOPED_TRACE(state);
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        service->dragState = state;
        service->requestDragPending = true;
        seam->SetButtons(true, false); // the user still holds the button

        service->OnKeyMouseCallback("END", 0);

        EXPECT_EQ(service->dragState, Idle);
        EXPECT_FALSE(service->requestDragPending);
        EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_REQUEST_DRAG_PAD, "", false}}));
        EXPECT_TRUE(seam->Inputs().empty());
        DragDropService::Teardown();
        posts.clear();
    }
}

TEST_F(KeyMouseCommands, EndInABusyStateOnlyLogs)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // In PeerFileDragging, END changes nothing and only logs the state.
    service->dragState = PeerFileDragging;
    service->requestDragPending = true;
    seam->SetButtons(true, false);
    LogCapture log;

    service->OnKeyMouseCallback("END", 0);

    EXPECT_EQ(service->dragState, PeerFileDragging);
    EXPECT_TRUE(service->requestDragPending);
    EXPECT_TRUE(Posts().empty());
    EXPECT_TRUE(log.Has(3, Line(L"DRAGDROP - end state 3 is not 0, return...", L"OnCommandEnd")));
}

namespace {
// These are globals because the progress callback is a plain function pointer. 99 is reset each
// case so that a call passing 0 can be told from no call.
std::atomic<int> dragEndedCalls{0};
std::atomic<uint32_t> dragEndedKind{99};
void RecordDragEnded(uint32_t isPad)
{
    ++dragEndedCalls;
    dragEndedKind = isPad;
}
} // namespace

TEST_F(KeyMouseCommands, EndWhileTransferringEndsThePeersDragAndTellsTheProgress)
{
    struct Case {
        uint32_t state;
        bool asyncMode;
        bool pending;
        bool transferring;
    };
    // END counts as transferring when a drag request is pending and either a PC file is being sent
    // or async mode is on. In that case it calls dragEnded with kind 0 and posts the phone's
    // release result. Without the pending request it falls back to the busy-state log.
    const Case cases[] = {
        {PcFileSending, false, true, true},
        {Idle, true, true, true},
        {PcFileSending, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << c.asyncMode << c.pending);
        std::shared_ptr<DragDropService> service = Start(0);
        ASSERT_NE(service, nullptr);
        service->progressCallbacks.dragEnded = &RecordDragEnded;
        dragEndedCalls = 0;
        dragEndedKind = 99;
        service->dragState = c.state;
        service->asyncMode = c.asyncMode;
        service->requestDragPending = c.pending;
        seam->SetButtons(true, false);
        LogCapture log;

        service->OnKeyMouseCallback("END", 0);

        EXPECT_EQ(log.Has(3, Line(L"DRAGDROP - OnCommandEnd is transfering, return!", L"OnCommandEnd")), c.transferring);
        if (c.transferring) {
            EXPECT_EQ(dragEndedCalls, 1);
            EXPECT_EQ(dragEndedKind, 0u);
            EXPECT_EQ(Posts(), (std::vector<Posted>{
                                   {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PHONE, ReleaseBody(0, false), false}}));
        } else {
            EXPECT_EQ(dragEndedCalls, 0);
            EXPECT_TRUE(Posts().empty());
            EXPECT_TRUE(log.Has(3, Line(L"DRAGDROP - end state 5 is not 0, return...", L"OnCommandEnd")));
        }
        // Clears asyncMode and the state so Teardown starts from an idle service.
        service->asyncMode = false;
        service->dragState = Idle;
        DragDropService::Teardown();
        posts.clear();
    }
}

TEST_F(KeyMouseCommands, PostEndWithTheSwappedPrimaryReleasedStartsTheReleaseWorker)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    seam->SetMetric(SM_SWAPBUTTON, 1);
    // With the buttons swapped, the right button is primary. The mask's bit 0 reports only the
    // left button, so the primary counts as released and the worker runs.
    seam->SetButtons(false, true); // the module still holds the right (primary) button
    service->mouseShared = true;
    LogCapture log;

    // Bit 0 is the left button, which is not the primary one here.
    service->OnKeyMouseCallback("POST_END", 1);

    EXPECT_FALSE(service->mouseShared);
    EXPECT_FALSE(SameRect(WindowRect(), ActiveSquare())); // parked
    ASSERT_TRUE(WaitForWorker(service));
    EXPECT_TRUE(service->logicalMouseReleased);
    // The worker lets go of the right button and posts the pad's release result.
    EXPECT_EQ(seam->Inputs(), (std::vector<MouseInput>{{MOUSEEVENTF_RIGHTUP, 0, 0, 0, InjectedEventTag}}));
    EXPECT_EQ(Posts(), (std::vector<Posted>{
                           {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, ReleaseBody(0, false), false}}));
    EXPECT_TRUE(log.Has(3, Line(kWorkerLine, L"OnCommandPostEnd")));
}

TEST_F(KeyMouseCommands, PostEndReleaseWorkerLetsGoOfTheLeftButton)
{
    std::shared_ptr<DragDropService> service = Start(0);
    ASSERT_NE(service, nullptr);
    seam->SetButtons(true, false);
    service->mirrorDropSucceeded = true;

    // Bit 0 is clear in mask 2, so the left button counts as released. mirrorDropSucceeded then
    // shows up in the posted body.
    service->OnKeyMouseCallback("POST_END", 2);

    ASSERT_TRUE(WaitForWorker(service));
    EXPECT_EQ(seam->Inputs(), (std::vector<MouseInput>{{MOUSEEVENTF_LEFTUP, 0, 0, 0, InjectedEventTag}}));
    EXPECT_EQ(Posts(), (std::vector<Posted>{
                           {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PHONE, ReleaseBody(0, true), false}}));
}

TEST_F(KeyMouseCommands, PostEndStartsNoWorkerWhileThePrimaryIsHeldOrAPeerDragIsComing)
{
    struct Case {
        int swapped;
        uint32_t mask;
        bool incoming;
    };
    // Masks 1 and 3 hold the left primary, and mask 2 with swapped buttons holds the right
    // primary. An incoming peer drag blocks the worker whatever the mask. Every case still clears
    // mouseShared and peerDragIncoming.
    const Case cases[] = {{0, 1, false}, {0, 3, false}, {1, 2, false}, {0, 0, true}, {1, 1, true}};
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.swapped << c.mask << c.incoming);
        seam->SetMetric(SM_SWAPBUTTON, c.swapped);
        seam->SetButtons(true, true);
        service->mouseShared = true;
        service->peerDragIncoming = c.incoming;

        service->OnKeyMouseCallback("POST_END", c.mask);

        EXPECT_FALSE(service->mouseShared);
        EXPECT_FALSE(service->peerDragIncoming);
    }
    // A worker would have run by now; none may have.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(log.Contains(kWorkerLine));
    EXPECT_TRUE(Posts().empty());
    EXPECT_TRUE(seam->Inputs().empty());
    EXPECT_FALSE(service->logicalMouseReleased);
}

TEST_F(KeyMouseCommands, CommandsOutsideTheTableOnlyLog)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->dragState = PcTextDragNotified;
    service->requestDragPending = true;
    seam->SetButtons(false, false);
    // Commands are matched exactly, so lower case, a trailing space, the empty string and the PRE_
    // commands all fall to the unknown-command log.
    for (const char* command : {"PRE_END", "PRE_START", "LBUTTON_UP_NOT_SHARED", "start", "END ", ""}) {
        SCOPED_TRACE(command);
        LogCapture log;
        service->OnKeyMouseCallback(command, 0);
        std::wstring wide;
        // Widens the ASCII command byte by byte to compare it with the wide log text.
        for (const char* p = command; *p; ++p) {
            wide += static_cast<wchar_t>(*p);
        }
        EXPECT_TRUE(log.Has(3, L"[Screnix][DragDropService]DRAGDROP - OnKeyMouseCallback unknown command : " + wide +
                                   L"(DragDropService::OnKeyMouseCallback)"));
    }
    LogCapture quiet;
    // POST_START is accepted but does nothing: it writes no log, and the checks below see no
    // change.
    service->OnKeyMouseCallback("POST_START", 0);
    EXPECT_FALSE(quiet.Contains(L"OnKeyMouseCallback"));

    EXPECT_EQ(service->dragState, PcTextDragNotified);
    EXPECT_TRUE(service->requestDragPending);
    EXPECT_FALSE(service->mouseShared);
    EXPECT_TRUE(Posts().empty());
    EXPECT_TRUE(Sends().empty());
    EXPECT_TRUE(seam->Inputs().empty());
}

TEST_F(KeyMouseCommands, StopShareStoresTheHashAndResetsTheShadowFlagOnlyWhenItChanges)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);

    // The last space-separated number becomes stopShareDragState, and a nonzero value sets
    // requestDragPending.
    service->OnStopShare("1 2 3 4 word 7");
    EXPECT_EQ(service->stopShareDragState, 7u);
    EXPECT_TRUE(service->requestDragPending);

    service->stopShareDragHandled = true;
    service->requestDragPending = false;
    // The same hash 7 again keeps the handled flag, though pending is set anew.
    service->OnStopShare("9 9 9 9 other 7");
    EXPECT_TRUE(service->stopShareDragHandled);
    EXPECT_TRUE(service->requestDragPending);

    // A different hash clears the handled flag.
    service->OnStopShare("1 2 3 4 word 8");
    EXPECT_FALSE(service->stopShareDragHandled);
    EXPECT_EQ(service->stopShareDragState, 8u);
    EXPECT_TRUE(service->requestDragPending);

    service->stopShareDragHandled = true;
    // Hash 0 clears both the handled flag and the pending request.
    service->OnStopShare("1 2 3 4 word 0");
    EXPECT_FALSE(service->stopShareDragHandled);
    EXPECT_EQ(service->stopShareDragState, 0u);
    EXPECT_FALSE(service->requestDragPending);

    // Only the last number counts: the fifth token is a word, not a number.
    service->OnStopShare("0 0 0 0 5 6");
    EXPECT_EQ(service->stopShareDragState, 6u);
    EXPECT_TRUE(service->requestDragPending);
}
