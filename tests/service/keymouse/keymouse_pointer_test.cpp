// Pressing on the drop window, requesting the peer's drag, reading and releasing buttons,
// and the release report.
#include "KeyMouseFixture.h"
#include "support/LogCapture.h"

namespace {

// Uses the same log-line format as the service, but takes a wstring so coordinates can be spliced
// into the message.
std::wstring Line(const std::wstring& message, const wchar_t* function)
{
    return L"[Screnix][DragDropService]" + message + L"(DragDropService::" + function + L")";
}

// Builds the expected injected input: only the flags set, with zero coordinates and data, tagged
// with InjectedEventTag as the seam records it.
MouseInput Input(DWORD flags) { return MouseInput{flags, 0, 0, 0, InjectedEventTag}; }

} // namespace

using KeyMousePointer = KeyMouseFixture;

TEST_F(KeyMousePointer, RequestWithNothingPendingDoesNothing)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // Without requestDragPending or an incoming peer drag, the request posts, sends and injects
    // nothing.
    service->MouseDownAndRequestDrag();
    EXPECT_TRUE(Posts().empty());
    EXPECT_TRUE(Sends().empty());
    EXPECT_TRUE(seam->Inputs().empty());
}

TEST_F(KeyMousePointer, RequestRefusedWhenTheForegroundProcessIsOutOfReach)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->requestDragPending = true;
    // With SetRunAsUser(false), the request gives up at once. It clears pending, posts the pad's
    // release result, and sends no input or IPC.
    seam->SetRunAsUser(false);
    LogCapture log;

    service->MouseDownAndRequestDrag();

    EXPECT_FALSE(service->requestDragPending);
    EXPECT_EQ(Posts(), (std::vector<Posted>{
                           {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, ReleaseBody(0, false), false}}));
    EXPECT_TRUE(seam->Inputs().empty());
    EXPECT_TRUE(Sends().empty());
    EXPECT_TRUE(log.Has(3, Line(L"DRAGDROP - should not send ipc during a ipc call, return!", L"MouseDownAndRequestDrag")));
}

TEST_F(KeyMousePointer, RequestPressesThePrimaryButtonOnTheWindowOnlyWhenItIsUp)
{
    struct Case {
        int swapped;
        bool leftDown;
        bool rightDown;
        bool viaIncoming;
        std::vector<MouseInput> inputs;
    };
    // From the table, the primary button (left, or right when swapped) is pressed only when it is
    // up, and the other button's state does not matter. Every case, pressed or not, posts the drag
    // request and clears requestDragPending, transferCanceled and logicalMouseReleased.
    const Case cases[] = {
        {0, true, false, false, {}},
        {0, false, true, false, {Input(MOUSEEVENTF_LEFTDOWN)}},
        {0, false, false, true, {Input(MOUSEEVENTF_LEFTDOWN)}},
        {1, false, true, false, {}},
        {1, true, false, true, {Input(MOUSEEVENTF_RIGHTDOWN)}},
    };
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.swapped << c.leftDown << c.rightDown << c.viaIncoming);
        posts.clear();
        // A new scripted seam per case keeps Inputs limited to this case's presses.
        seam = std::make_shared<ScriptedSeam>();
        InputSeam::Install(seam);
        seam->SetMetric(SM_SWAPBUTTON, c.swapped);
        seam->SetButtons(c.leftDown, c.rightDown);
        seam->SetCursor({WindowCenter()});
        // An incoming peer drag triggers the request just as a pending one does.
        service->requestDragPending = !c.viaIncoming;
        service->peerDragIncoming = c.viaIncoming;
        service->transferCanceled = true;
        service->logicalMouseReleased = true;

        service->MouseDownAndRequestDrag();

        EXPECT_EQ(seam->Inputs(), c.inputs);
        EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_REQUEST_DRAG_PAD, "", false}}));
        EXPECT_FALSE(service->requestDragPending);
        EXPECT_FALSE(service->transferCanceled);
        EXPECT_FALSE(service->logicalMouseReleased);
    }
}

TEST_F(KeyMousePointer, RequestUsesTheInstanceKindsIds)
{
    struct Case {
        uint32_t isPad;
        int32_t request;
    };
    // Any nonzero isPad, including 2, uses the pad's request id.
    for (const Case& c : {Case{1, Msg::MSG_REQUEST_DRAG_PAD}, Case{0, Msg::MSG_REQUEST_DRAG_PHONE},
                          Case{2, Msg::MSG_REQUEST_DRAG_PAD}}) {
        SCOPED_TRACE(c.isPad);
        std::shared_ptr<DragDropService> service = Start(c.isPad);
        ASSERT_NE(service, nullptr);
        seam->SetButtons(true, false);
        service->requestDragPending = true;
        service->MouseDownAndRequestDrag();
        EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, c.request, "", false}}));
        DragDropService::Teardown();
        posts.clear();
    }
}

TEST_F(KeyMousePointer, RequestEndsThePeersDragWhenThePressDidNotLandOnTheWindow)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    const RECT rc = WindowRect();
    seam->SetButtons(false, false);
    // The cursor sits 40 px above and left of the window, so no press is made. The release result
    // is posted instead, and both functions log at level 4.
    seam->SetCursor({Pt(rc.left - 40, rc.top - 40)});
    service->requestDragPending = true;
    LogCapture log;

    service->MouseDownAndRequestDrag();

    EXPECT_TRUE(seam->Inputs().empty());
    EXPECT_EQ(Posts(), (std::vector<Posted>{
                           {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, ReleaseBody(0, false), false}}));
    EXPECT_TRUE(log.Has(4, Line(L"DRAGDROP - current mouse not over the drag window, return!", L"DownMouseAtDragDropWindow")));
    EXPECT_TRUE(log.Has(4, Line(L"DRAGDROP - failed to down mouse on window, return!", L"MouseDownAndRequestDrag")));
}

TEST_F(KeyMousePointer, RequestReleasesThePressWhenTheCursorHasLeftTheWindow)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    const RECT rc = WindowRect();
    const POINT away = Pt(rc.left - 30, rc.top - 20);
    seam->SetButtons(false, false);
    // In the window for the press, elsewhere when looked at again.
    seam->SetCursor({WindowCenter(), away});
    service->requestDragPending = true;
    LogCapture log;

    service->MouseDownAndRequestDrag();

    // The press is undone with a left-up before the release result is posted.
    EXPECT_EQ(seam->Inputs(), (std::vector<MouseInput>{Input(MOUSEEVENTF_LEFTDOWN), Input(MOUSEEVENTF_LEFTUP)}));
    EXPECT_EQ(Posts(), (std::vector<Posted>{
                           {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, ReleaseBody(0, false), false}}));
    EXPECT_TRUE(log.Has(4, Line(L"DRAGDROP - mouse is not in drag window x " + std::to_wstring(away.x) + L" y " +
                                    std::to_wstring(away.y) + L", release and return!",
                                L"MouseDownAndRequestDrag")));
}

TEST_F(KeyMousePointer, PressCountsTheWindowRectangleEdgesAsInside)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    const RECT rc = WindowRect();
    const HWND hwnd = window.GetHWND();
    // Only the rectangle decides here: the window is "under" every point.
    seam->SetWindowAt([hwnd](POINT) { return hwnd; });
    const LONG midX = (rc.left + rc.right) / 2;
    const LONG midY = (rc.top + rc.bottom) / 2;
    struct Case {
        POINT at;
        bool inside;
    };
    // All four edges count as inside, right and bottom included, and one pixel beyond any edge is
    // outside. For a window spanning {100, 100, 200, 200}, x = 200 is inside and x = 201 is not.
    const Case cases[] = {
        {Pt(rc.right, midY), true},      {Pt(rc.right + 1, midY), false}, {Pt(rc.left, midY), true},
        {Pt(rc.left - 1, midY), false},  {Pt(midX, rc.bottom), true},     {Pt(midX, rc.bottom + 1), false},
        {Pt(midX, rc.top), true},        {Pt(midX, rc.top - 1), false},   {Pt(rc.right, rc.bottom), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        seam->SetCursor({c.at});
        seam->SetButtons(false, false);
        const size_t before = seam->Inputs().size();
        LogCapture log;

        EXPECT_EQ(service->DownMouseAtDragDropWindow(), c.inside);
        EXPECT_EQ(DragDropService::IsPointInDragWindowRect(c.at.x, c.at.y), c.inside);

        // An inside point adds exactly one input, the press. An outside point adds none and logs
        // instead.
        EXPECT_EQ(seam->Inputs().size(), before + (c.inside ? 1 : 0));
        EXPECT_EQ(log.Has(4, Line(L"DRAGDROP - current mouse not over the drag window, return!",
                                  L"DownMouseAtDragDropWindow")),
                  !c.inside);
    }
}

TEST_F(KeyMousePointer, PressRetriesOnceAfterShowingTheWindow)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    const HWND hwnd = window.GetHWND();
    const HWND other = GetDesktopWindow();
    seam->SetCursor({WindowCenter()});

    // Covered at first, ours once shown again.
    auto looks = std::make_shared<int>(0);
    // looks counts WindowAt calls. The first call returns the desktop and later calls return the
    // window, so the first look fails and the look after re-showing succeeds. Two looks mean
    // exactly one retry.
    seam->SetWindowAt([=](POINT) { return (*looks)++ == 0 ? other : hwnd; });
    EXPECT_TRUE(service->DownMouseAtDragDropWindow());
    EXPECT_EQ(*looks, 2);
    EXPECT_EQ(seam->Inputs(), (std::vector<MouseInput>{Input(MOUSEEVENTF_LEFTDOWN)}));

    // Covered for good.
    seam->SetWindowAt([=](POINT) { return other; });
    LogCapture log;
    EXPECT_FALSE(service->DownMouseAtDragDropWindow());
    // The size stays 1 from the earlier press.
    EXPECT_EQ(seam->Inputs().size(), 1u);
    EXPECT_TRUE(log.Has(4, Line(L"DRAGDROP - current mouse is not, return!", L"DownMouseAtDragDropWindow")));
}

TEST_F(KeyMousePointer, PressGoesThroughTheHostWhenTheForegroundProcessIsOutOfReach)
{
    struct Case {
        uint32_t isPad;
        int swapped;
        Sent sent;
    };
    // The body is the mouse-event flags followed by two zeros. 2 is the value of
    // MOUSEEVENTF_LEFTDOWN, and 8 is MOUSEEVENTF_RIGHTDOWN when the buttons are swapped. The
    // target host follows isPad.
    const Case cases[] = {
        {1, 0, {Msg::TARGET_HOST_PAD, Msg::MSG_REMOTE_MOUSE_EVENT, "2 0 0"}},
        {0, 0, {Msg::TARGET_HOST_PHONE, Msg::MSG_REMOTE_MOUSE_EVENT, "2 0 0"}},
        {1, 1, {Msg::TARGET_HOST_PAD, Msg::MSG_REMOTE_MOUSE_EVENT, "8 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isPad << c.swapped);
        std::shared_ptr<DragDropService> service = Start(c.isPad);
        ASSERT_NE(service, nullptr);
        if (window.GetHWND() == nullptr) {
            ASSERT_TRUE(MakeNativeWindow(1));
        }
        seam->SetRunAsUser(false);
        seam->SetMetric(SM_SWAPBUTTON, c.swapped);
        seam->SetCursor({WindowCenter()});

        EXPECT_TRUE(service->DownMouseAtDragDropWindow());

        EXPECT_EQ(Sends(), std::vector<Sent>{c.sent});
        // Each host send is made with its flag false, and nothing is injected locally.
        EXPECT_EQ(sendFlags, std::vector<bool>{false});
        EXPECT_TRUE(seam->Inputs().empty());
        DragDropService::Teardown();
        sends.clear();
        sendFlags.clear();
    }
}

TEST_F(KeyMousePointer, PointIsInTheWindowOnlyWhereTheWindowIsUnderIt)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    const RECT rc = WindowRect();
    const POINT centre = WindowCenter();
    EXPECT_TRUE(DragDropService::IsPointInDragWindow(centre.x, centre.y));
    // The top-left corner counts as inside, while a pixel left of it or a point above the window
    // does not.
    EXPECT_TRUE(DragDropService::IsPointInDragWindow(rc.left, rc.top));
    EXPECT_FALSE(DragDropService::IsPointInDragWindow(rc.left - 1, centre.y));
    EXPECT_FALSE(DragDropService::IsPointInDragWindow(centre.x, rc.top - 10));

    // Once the window is parked off the screen, the same centre point is outside.
    DragDropWindow::ShowDragDropWindow(false); // parked outside the screen
    EXPECT_FALSE(DragDropService::IsPointInDragWindow(centre.x, centre.y));
}

TEST_F(KeyMousePointer, PointChecksWithoutTheWindowLogAndAnswerOutside)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // With the global window pointer cleared, both checks answer false and log.
    g_dragDropWindow = nullptr;
    LogCapture log;
    EXPECT_FALSE(DragDropService::IsPointInDragWindow(10, 10));
    EXPECT_FALSE(DragDropService::IsPointInDragWindowRect(10, 10));
    EXPECT_TRUE(log.Has(4, Line(L"DRAGDROP - IsPointInDragWindow pUI is nullptr, return!", L"IsPointInDragWindow")));
    EXPECT_TRUE(
        log.Has(4, Line(L"DRAGDROP - IsPointInDragWindowRect pUI is nullptr, return!", L"IsPointInDragWindowRect")));
}

TEST_F(KeyMousePointer, ButtonsAreReadFromTheHighByteOfTheKeyState)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    struct Case {
        SHORT left;
        SHORT right;
        bool leftPressed;
        bool rightPressed;
    };
    // A key state counts as pressed when its high byte is nonzero. 0x8000, 0x8001 and 0x0100 read
    // as pressed, while 1 and 0x00FF do not.
    const Case cases[] = {
        {0, 0, false, false},
        {1, 1, false, false}, // pressed since the last call, but up now
        {static_cast<SHORT>(0x8000), 0, true, false},
        {0, static_cast<SHORT>(0x8001), false, true},
        {0x0100, 0x00FF, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ' ' << c.right);
        seam->SetKeyState(VK_LBUTTON, c.left);
        seam->SetKeyState(VK_RBUTTON, c.right);
        EXPECT_EQ(service->IsLeftButtonPressed(), c.leftPressed);
        EXPECT_EQ(service->IsRightButtonPressed(), c.rightPressed);
    }
    // Reading local key states never asks the host.
    EXPECT_TRUE(Sends().empty());
}

TEST_F(KeyMousePointer, ButtonsAreAskedOfTheHostForAMirrorDragOrAnUnreachableForeground)
{
    struct Case {
        const char* reply;
        bool pressed;
    };
    // Only a reply of "1", with a trailing newline allowed, counts as pressed. An empty reply, "x"
    // or "2" does not.
    const Case replies[] = {{"1", true}, {"0", false}, {"", false}, {"x", false}, {"2", false}, {"1\n", true}};
    for (const bool fromMirror : {true, false}) {
        for (const uint32_t isPad : {1u, 0u}) {
            std::shared_ptr<DragDropService> service = Start(isPad);
            ASSERT_NE(service, nullptr);
            service->startFromMirrorWnd = fromMirror;
            // Either reason alone sends the question to the host.
            seam->SetRunAsUser(fromMirror);
            const int32_t host = isPad != 0 ? Msg::TARGET_HOST_PAD : Msg::TARGET_HOST_PHONE;
            for (const Case& c : replies) {
                SCOPED_TRACE(testing::Message() << fromMirror << isPad << '"' << c.reply << '"');
                sends.clear();
                // The physical state says the opposite, so only the host can decide.
                seam->SetButtons(!c.pressed, !c.pressed);
                const std::string reply = c.reply;
                SetHostReply([reply](int32_t, const std::string&) { return reply; });

                EXPECT_EQ(service->IsLeftButtonPressed(), c.pressed);
                EXPECT_EQ(service->IsRightButtonPressed(), c.pressed);

                // The left query sends body "1" and the right query sends "2", both to the host of
                // the instance's kind.
                EXPECT_EQ(Sends(), (std::vector<Sent>{{host, Msg::MSG_REMOTE_KEY_STATE, "1"},
                                                      {host, Msg::MSG_REMOTE_KEY_STATE, "2"}}));
            }
            DragDropService::Teardown();
        }
    }
}

TEST_F(KeyMousePointer, ButtonsAskedOfTheHostWithoutAChannelAreUp)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // With no IPC callback, no host reply is available, and a mirror drag reads both buttons as up
    // although they are physically down.
    service->SetSendIpcCb(nullptr);
    service->startFromMirrorWnd = true;
    seam->SetButtons(true, true);
    EXPECT_FALSE(service->IsLeftButtonPressed());
    EXPECT_FALSE(service->IsRightButtonPressed());
}

TEST_F(KeyMousePointer, ReleaseLetsGoOfOneButtonLeftFirst)
{
    struct Case {
        bool left;
        bool right;
        std::vector<MouseInput> inputs;
    };
    // One call releases at most one button, the left when both are down. Nothing is injected when
    // neither is down.
    const Case cases[] = {
        {true, true, {Input(MOUSEEVENTF_LEFTUP)}},
        {true, false, {Input(MOUSEEVENTF_LEFTUP)}},
        {false, true, {Input(MOUSEEVENTF_RIGHTUP)}},
        {false, false, {}},
    };
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << c.right);
        seam = std::make_shared<ScriptedSeam>();
        InputSeam::Install(seam);
        seam->SetButtons(c.left, c.right);
        service->ReleaseLogicalMouse();
        EXPECT_EQ(seam->Inputs(), c.inputs);
    }
    EXPECT_TRUE(Sends().empty());
}

TEST_F(KeyMousePointer, ReleaseOfAMirrorDragGoesThroughTheHost)
{
    std::shared_ptr<DragDropService> service = Start(0);
    ASSERT_NE(service, nullptr);
    service->startFromMirrorWnd = true;
    // The host holds only the right button.
    SetHostReply([](int32_t msgId, const std::string& body) {
        return msgId == Msg::MSG_REMOTE_KEY_STATE && body == "2" ? std::string("1") : std::string("0");
    });

    service->ReleaseLogicalMouse();

    EXPECT_EQ(Sends(), (std::vector<Sent>{{Msg::TARGET_HOST_PHONE, Msg::MSG_REMOTE_KEY_STATE, "1"},
                                          {Msg::TARGET_HOST_PHONE, Msg::MSG_REMOTE_KEY_STATE, "2"},
                                          {Msg::TARGET_HOST_PHONE, Msg::MSG_REMOTE_MOUSE_EVENT, "16 0 0"}}));
    EXPECT_TRUE(seam->Inputs().empty());
}

TEST_F(KeyMousePointer, MouseEventToTheHostCarriesTheFlagsAndTwoZeros)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->SendMouseEventToHost(2);
    service->SendMouseEventToHost(16);
    EXPECT_EQ(Sends(), (std::vector<Sent>{{Msg::TARGET_HOST_PAD, Msg::MSG_REMOTE_MOUSE_EVENT, "2 0 0"},
                                          {Msg::TARGET_HOST_PAD, Msg::MSG_REMOTE_MOUSE_EVENT, "16 0 0"}}));
    EXPECT_EQ(sendFlags, (std::vector<bool>{false, false}));
}

TEST_F(KeyMousePointer, ReleaseResultBodiesAndIds)
{
    struct Case {
        uint32_t isPad;
        uint32_t result;
        bool mirror;
        Posted posted;
    };
    // The id follows isPad, and the first token is the result, passed through unchanged even at
    // 48331. mirrorDropSucceeded turns the fourth and fifth tokens from "1 0" into "0 1".
    const Case cases[] = {
        {1, 0, false, {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, "0 = = 1 0 0 =\n", false}},
        {1, 0, true, {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, "0 = = 0 1 0 =\n", false}},
        {0, 1, false, {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PHONE, "1 = = 1 0 0 =\n", false}},
        {0, 48331, true, {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PHONE, "48331 = = 0 1 0 =\n", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isPad << ' ' << c.result << ' ' << c.mirror);
        std::shared_ptr<DragDropService> service = Start(c.isPad);
        ASSERT_NE(service, nullptr);
        service->mirrorDropSucceeded = c.mirror;
        service->SendDragReleaseResult(c.result);
        EXPECT_EQ(Posts(), std::vector<Posted>{c.posted});
        DragDropService::Teardown();
        posts.clear();
    }
}

TEST_F(KeyMousePointer, PressIsInjectedHereOnlyIntoAProcessNotAboveOurIntegrityLevel)
{
    const IntegrityLevel low = IntegrityLevel::Of(SECURITY_MANDATORY_LOW_RID);
    const IntegrityLevel medium = IntegrityLevel::Of(SECURITY_MANDATORY_MEDIUM_RID);
    const IntegrityLevel high = IntegrityLevel::Of(SECURITY_MANDATORY_HIGH_RID);
    const IntegrityLevel system = IntegrityLevel::Of(SECURITY_MANDATORY_SYSTEM_RID);
    const IntegrityLevel unknown = IntegrityLevel::Unknown();
    struct Case {
        const char* name;
        IntegrityLevel own;
        IntegrityLevel target;
        bool local;
    };
    // The press is injected locally only when both levels are read and the target's level is not
    // above our own. Otherwise the host receives the left-down body "2 0 0".
    const Case cases[] = {
        {"same level", medium, medium, true},
        {"target lower", medium, low, true},
        {"target higher", medium, high, false},
        {"elevated host, elevated target", high, high, true},
        {"elevated host, ordinary target", high, medium, true},
        {"low host", low, medium, false},
        {"target a system process", high, system, false},
        {"target unreadable", medium, unknown, false},
        {"own level unreadable", unknown, medium, false},
    };
    ASSERT_TRUE(MakeNativeWindow(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        seam->SetIntegrity(c.own, c.target);
        seam->SetButtons(false, false);
        seam->SetCursor({WindowCenter()});

        EXPECT_TRUE(service->DownMouseAtDragDropWindow());

        if (c.local) {
            EXPECT_EQ(seam->Inputs(), std::vector<MouseInput>{Input(MOUSEEVENTF_LEFTDOWN)});
            EXPECT_TRUE(Sends().empty());
        } else {
            EXPECT_TRUE(seam->Inputs().empty());
            EXPECT_EQ(Sends(), (std::vector<Sent>{{Msg::TARGET_HOST_PAD, Msg::MSG_REMOTE_MOUSE_EVENT, "2 0 0"}}));
        }
        DragDropService::Teardown();
        sends.clear();
        sendFlags.clear();
        // A fresh seam with the buttons unswapped, so the next case starts with no recorded input.
        seam = std::make_shared<ScriptedSeam>();
        seam->SetMetric(SM_SWAPBUTTON, 0);
        InputSeam::Install(seam);
    }
}

TEST_F(KeyMousePointer, AReleaseWindowsDroppedIsSentThroughTheHost)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    seam->SetButtons(true, false);
    // Our level reads as enough, but the injection never arrives.
    seam->SetSwallowInjection(true);
    LogCapture log;

    service->ReleaseLogicalMouse();

    EXPECT_EQ(seam->Inputs(), std::vector<MouseInput>{Input(MOUSEEVENTF_LEFTUP)});
    // After the injected release fails, the service sends the same release through the pad's host;
    // 4 is the value of MOUSEEVENTF_LEFTUP.
    EXPECT_EQ(Sends(), (std::vector<Sent>{{Msg::TARGET_HOST_PAD, Msg::MSG_REMOTE_MOUSE_EVENT, "4 0 0"}}));
    EXPECT_TRUE(log.Has(3, Line(L"DRAGDROP - injected release had no effect, release through the host",
                                L"ReleaseLogicalMouse")));

    // One that took effect is not sent again.
    seam->SetSwallowInjection(false);
    sends.clear();
    // When the injection takes effect, no host send follows.
    service->ReleaseLogicalMouse();
    EXPECT_TRUE(Sends().empty());
}
