// A tablet transfer and a phone transfer at once: one program serves both module instances
// in two windows, hands each message to the window of the instance that sent it, and says
// ready and cancel to each window's own instance.
#include "ProgramHarness.h"

#include "messages/MessageIds.h"

#include <string>

using namespace progtest;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

std::string Progress(uint64_t total, uint64_t sent, int type)
{
    return std::to_string(total) + " " + std::to_string(sent) + " " + std::to_string(type) + "\n";
}

class TwoInstancesTest : public ProgramTest {
protected:
    // The tablet's program runs; the phone's start hands over to it and ends at once.
    void StartBoth()
    {
        StartProgram(true);
        padWindow = program->Window();
        ProgramProcess second;
        ASSERT_TRUE(second.Launch(L"0 DragFilePrecent --pipe " + pipe));
        ASSERT_TRUE(second.WaitExit(15s)) << "the second start did not end";
        EXPECT_EQ(second.ExitCode(), 0u) << "the second start was not handed over";
        phoneWindow = program->WaitWindow(10s, L"DragProgressPhone");
        ASSERT_NE(phoneWindow, nullptr) << "the running program opened no phone window";
        ASSERT_TRUE(module->WaitFor(kPhoneModule, Msg::MSG_PROGRESS_READY)) << "the phone window never said ready";
    }

    // Waits until each window has taken what its instance posted, checks that it took no
    // more (nothing of the other instance's), and reads both.
    void ReadBoth(Report& pad, Report& phone)
    {
        pad = WaitHandled(padWindow, padPosted);
        phone = WaitHandled(phoneWindow, phonePosted);
        EXPECT_EQ(Number(pad, L"handled"), padPosted);
        EXPECT_EQ(Number(phone, L"handled"), phonePosted);
    }

    void Post(int32_t from, int32_t msgId, const std::string& body)
    {
        ASSERT_TRUE(module->Post(from, msgId, body));
        ++(from == kPhoneModule ? phonePosted : padPosted);
    }

    HWND padWindow = nullptr;
    HWND phoneWindow = nullptr;
    uint64_t padPosted = 0;
    uint64_t phonePosted = 0;
};

} // namespace

TEST_F(TwoInstancesTest, EachWindowShowsOnlyItsOwnInstancesReports)
{
    StartBoth();
    EXPECT_TRUE(FoundByClassAndTitle(padWindow, L"DragProgressPad"));
    EXPECT_TRUE(FoundByClassAndTitle(phoneWindow, L"DragProgressPhone"));

    // Interleaved as two transfers at once send them.
    Post(kTabletModule, Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 10 * MiB, 1));
    Post(kPhoneModule, Msg::MSG_PROGRESS_PERCENT, Progress(40 * MiB, 30 * MiB, 0));
    Post(kTabletModule, Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 20 * MiB, 1));
    Post(kPhoneModule, Msg::MSG_PROGRESS_DRAG_ENDED, "0\n");
    Post(kTabletModule, Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 25 * MiB, 1));
    Post(kPhoneModule, Msg::MSG_PROGRESS_PERCENT, Progress(40 * MiB, 32 * MiB, 0));

    Report pad;
    Report phone;
    ReadBoth(pad, phone);
    EXPECT_EQ(Value(pad, L"state"), L"running");
    EXPECT_EQ(Value(pad, L"text.drag_percent"), L"25%");
    EXPECT_EQ(Value(pad, L"text.drag_file_finishsize"), L"25.0 MB of 100.0 MB");
    EXPECT_EQ(Value(pad, L"notice"), L"0");
    EXPECT_EQ(Value(phone, L"state"), L"running");
    EXPECT_EQ(Value(phone, L"text.drag_percent"), L"80%");
    EXPECT_EQ(Value(phone, L"text.drag_file_finishsize"), L"32.0 MB of 40.0 MB");
    EXPECT_EQ(Value(phone, L"notice"), L"1");

    // An end state of one transfer leaves the other running.
    Post(kPhoneModule, Msg::MSG_PROGRESS_FAIL, "0\n");
    EXPECT_EQ(Value(WaitHandled(phoneWindow, phonePosted), L"state"), L"failed");
    Post(kTabletModule, Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 50 * MiB, 1));
    const Report padLater = WaitHandled(padWindow, padPosted);
    EXPECT_EQ(Value(padLater, L"state"), L"running");
    EXPECT_EQ(Value(padLater, L"percent"), L"50");
}

TEST_F(TwoInstancesTest, OnlyTheModuleInstancesReachTheWindows)
{
    StartBoth();
    // Another client of the hub posting the Part's bodies is neither instance: nothing moves.
    IPCMessageClient stranger(0x0049, false, false, pipe);
    ASSERT_TRUE(stranger.WaitConnected(10000));
    const std::string bodies[] = {Progress(100 * MiB, 60 * MiB, 1), Progress(100 * MiB, 60 * MiB, 0)};
    for (const std::string& body : bodies) {
        TagIPCMessageItem item;
        item.target = Msg::TARGET_PROGRESS;
        item.msgId = Msg::MSG_PROGRESS_PERCENT;
        item.body = body.data();
        item.bodyLength = static_cast<int32_t>(body.size());
        ASSERT_TRUE(stranger.PostIPCMessage(item));
    }
    // A message posted after them by each instance marks when they have been dealt with.
    Post(kTabletModule, Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 5 * MiB, 1));
    Post(kPhoneModule, Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 7 * MiB, 0));
    Report pad;
    Report phone;
    ReadBoth(pad, phone);
    EXPECT_EQ(Value(pad, L"percent"), L"5");
    EXPECT_EQ(Value(phone, L"percent"), L"7");
}

TEST_F(TwoInstancesTest, CancelGoesToItsOwnInstanceAndTheOtherWindowStays)
{
    StartBoth();
    Post(kTabletModule, Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 10 * MiB, 1));
    Post(kPhoneModule, Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 20 * MiB, 0));
    WaitHandled(padWindow, padPosted);
    WaitHandled(phoneWindow, phonePosted);

    ASSERT_TRUE(ClickProgressControl(phoneWindow, L"drag_cancel"));
    ASSERT_TRUE(module->WaitFor(kPhoneModule, Msg::MSG_PROGRESS_CANCEL));
    EXPECT_EQ(module->Count(kTabletModule, Msg::MSG_PROGRESS_CANCEL), 0u);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (IsWindow(phoneWindow) && std::chrono::steady_clock::now() < deadline) {
        Sleep(20);
    }
    EXPECT_FALSE(IsWindow(phoneWindow));

    // The tablet's window and the program go on.
    EXPECT_TRUE(program->Running());
    Post(kTabletModule, Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 100 * MiB, 1));
    EXPECT_EQ(Value(WaitHandled(padWindow, padPosted), L"state"), L"complete");
    // The program ends once its last window has closed.
    EXPECT_TRUE(program->WaitExit(10s));
    EXPECT_EQ(program->ExitCode(), 0u);
}

TEST_F(TwoInstancesTest, AStartForAKindWhoseWindowIsUpBeginsAgainAndSaysReadyAgain)
{
    // The module arms a new ready wait at every start, so the window must answer it anew.
    StartBoth();
    Post(kPhoneModule, Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 100 * MiB, 0));
    EXPECT_EQ(Value(WaitHandled(phoneWindow, phonePosted), L"state"), L"complete");
    const size_t phoneReadies = module->Count(kPhoneModule, Msg::MSG_PROGRESS_READY);
    const size_t padReadies = module->Count(kTabletModule, Msg::MSG_PROGRESS_READY);

    ProgramProcess again;
    ASSERT_TRUE(again.Launch(L"0 DragFilePrecent --pipe " + pipe));
    ASSERT_TRUE(again.WaitExit(15s));
    EXPECT_EQ(again.ExitCode(), 0u);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (module->Count(kPhoneModule, Msg::MSG_PROGRESS_READY) <= phoneReadies &&
           std::chrono::steady_clock::now() < deadline) {
        Sleep(20);
    }
    EXPECT_EQ(module->Count(kPhoneModule, Msg::MSG_PROGRESS_READY), phoneReadies + 1);
    EXPECT_EQ(module->Count(kTabletModule, Msg::MSG_PROGRESS_READY), padReadies);
    const Report phone = ReadProgressWindow(phoneWindow);
    EXPECT_EQ(Value(phone, L"state"), L"waiting");
    EXPECT_EQ(Value(phone, L"closing"), L"0");

    // A failure start for the tablet shows the failure in the tablet's window.
    ProgramProcess fail;
    ASSERT_TRUE(fail.Launch(L"1 DragFileFail --pipe " + pipe));
    ASSERT_TRUE(fail.WaitExit(15s));
    ASSERT_EQ(program->Window(), padWindow);
    EXPECT_EQ(Value(program->ReadUntil([](const Report& r) { return Value(r, L"state") == L"failed"; }), L"state"),
              L"failed");
}
