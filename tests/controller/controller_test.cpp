// Start-up, heartbeat, the ways the host's loop is ended, and Stop.
#include "ControllerFixture.h"

#include "platform/Scoped.h"

namespace {

struct Kind {
    int clientId;
    int isPad;
};

class ControllerStart : public ControllerFixture, public ::testing::WithParamInterface<Kind> {};

TEST_P(ControllerStart, AnnouncesItselfToItsHostAndOnlyThePhoneSendsAHeartbeat)
{
    const Kind kind = GetParam();
    StartPeer(kind.isPad);
    StartController(kind.clientId, kind.isPad);

    Seen started{};
    ASSERT_TRUE(WaitSeen(Msg::MSG_CONTROLLER_STARTED, &started));
    // The source is the client id in the upper 16 bits, so client 112 gives 112 << 16 = 7340032.
    EXPECT_EQ(started.source, kind.clientId << 16);
    // Any nonzero isPad counts as a pad, including the -1 and 7 from the instantiation, and
    // expects the pad host target.
    EXPECT_EQ(started.target, kind.isPad != 0 ? Msg::TARGET_HOST_PAD : Msg::TARGET_HOST_PHONE);
    EXPECT_FALSE(started.hadBody);
    EXPECT_FALSE(started.flag);

    Seen heartbeat{};
    if (kind.isPad == 0) {
        ASSERT_TRUE(WaitSeen(Msg::MSG_HEARTBEAT, &heartbeat));
        EXPECT_EQ(heartbeat.body, "HEARTBEAT");
        EXPECT_EQ(heartbeat.target, Msg::TARGET_HOST_PHONE);
    } else {
        // The marker ack comes after anything Start sent.
        ASSERT_TRUE(Post(kind.clientId << 16, Msg::MSG_BASIC_EXIT, std::string()));
        ASSERT_TRUE(WaitSeen(Msg::MSG_BASIC_EXIT));
        // A zero wait is enough: once the marker's ack is back, a pad heartbeat would already have
        // been recorded.
        EXPECT_FALSE(WaitSeen(Msg::MSG_HEARTBEAT, nullptr, 0));
    }

    const wchar_t* title = kind.isPad != 0 ? L"DragDropWindow" : L"DragDropWindowPhone";
    HWND window = FindWindowW(L"basic_drag_drop_window", title);
    ASSERT_NE(window, nullptr);
    // Parked: one pixel just outside the primary screen's bottom-right corner, not hidden.
    RECT rc{};
    GetWindowRect(window, &rc);
    // The window's top-left equals the screen size, so on a 1920x1080 screen it sits at (1920,
    // 1080).
    EXPECT_EQ(rc.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(rc.top, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(rc.right - rc.left, 1);
    EXPECT_TRUE(IsWindowVisible(window));

    // A healthy start never asks the host to quit.
    bool quit = false;
    // The predicate is never true, so the pump runs out its 300 and reports through quit only
    // whether a quit arrived meanwhile.
    PumpUntil([] { return false; }, 300, &quit);
    EXPECT_FALSE(quit);
}

// Besides 1 and 0, the values -1 and 7 check that any nonzero isPad is treated as a pad.
INSTANTIATE_TEST_SUITE_P(Kinds, ControllerStart,
                         ::testing::Values(Kind{112, 1}, Kind{231, 0}, Kind{112, -1}, Kind{112, 7}));

TEST_F(ControllerFixture, AHeartbeatWithoutReplyEndsTheHostLoop)
{
    // The host takes longer than the one-second limit to answer.
    StartPeer(0, true, 1500);
    StartController(231, 0);
    bool quit = false;
    // The pump ends as soon as a quit reaches this thread; the 10000 cap only bounds a failing
    // run.
    EXPECT_TRUE(PumpUntil([&] { return quit; }, 10000, &quit));
}

TEST_F(ControllerFixture, AHeartbeatToNoHostEndsTheHostLoop)
{
    // No peer is started, so the phone's heartbeat has no receiver, and that alone must end the
    // loop.
    StartController(231, 0);
    bool quit = false;
    EXPECT_TRUE(PumpUntil([&] { return quit; }, 10000, &quit));
}

TEST_F(ControllerFixture, TheProcessExitMessageEndsTheHostLoop)
{
    StartPeer(1);
    StartController(112, 1);
    ASSERT_TRUE(WaitSeen(Msg::MSG_CONTROLLER_STARTED));
    // Addressed with the controller's own id word, 112 << 16, as the handler tests address it.
    ASSERT_TRUE(Post(112 << 16, Msg::MSG_PROCESS_EXIT, std::string()));
    bool quit = false;
    EXPECT_TRUE(PumpUntil([&] { return quit; }, 10000, &quit));
}

// The watcher made the event before Start returned: one set, and the loop ends.
TEST_F(ControllerFixture, TheScreenProcessExitEventSetOnceEndsTheHostLoop)
{
    StartPeer(1);
    StartController(112, 1);
    ASSERT_TRUE(WaitSeen(Msg::MSG_CONTROLLER_STARTED));
    // EVENT_MODIFY_STATE is the only access SetEvent needs on the named event.
    const UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Global\\QxExScreen.exe"));
    ASSERT_TRUE(event);
    ASSERT_TRUE(SetEvent(event.Get()));
    bool quit = false;
    EXPECT_TRUE(PumpUntil([&] { return quit; }, 5000, &quit));
}

TEST_F(ControllerFixture, NoHandlerRunsAfterStop)
{
    StartPeer(1);
    StartController(112, 1);
    ASSERT_TRUE(WaitSeen(Msg::MSG_CONTROLLER_STARTED));
    ASSERT_TRUE(Post(112 << 16, Msg::MSG_BASIC_EXIT, std::string()));
    ASSERT_TRUE(WaitSeen(Msg::MSG_BASIC_EXIT));

    // The round trip just before proves the handlers were live, so silence afterwards is down to
    // Stop.
    controller->Stop();
    ASSERT_TRUE(Post(112 << 16, Msg::MSG_BASIC_EXIT, std::string()));
    ASSERT_TRUE(Post(112 << 16, Msg::MSG_KEYMOUSE_CHANNEL_OPEN, "0 127.0.0.1 net 1 k l r\n"));
    // The 1500 wait gives a late handler time to answer, which lets the channel-open check after
    // it use a zero wait.
    EXPECT_FALSE(WaitSeen(Msg::MSG_BASIC_EXIT, nullptr, 1500));
    EXPECT_FALSE(WaitSeen(Msg::MSG_KEYMOUSE_CHANNEL_OPEN, nullptr, 0));
    EXPECT_EQ(DragDropService::GetInstance(), nullptr);
}

} // namespace
