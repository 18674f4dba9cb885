// The controller on a real host: the UI thread is the one that called Initialize, an MTA
// thread is refused, Stop leaves no thread of the module behind, and the exit event is
// watched only when its owner is the user or SYSTEM. Wine enforces apartments, events,
// their owners and thread message queues as Windows does: these are Wine tests.
#include "ControllerFixture.h"

#include "platform/ModuleThreads.h"
#include "platform/Scoped.h"
#include "support/LogCapture.h"

#include <sddl.h>

#include <atomic>
#include <thread>

namespace {

constexpr const wchar_t* kExitEvent = L"Global\\QxExScreen.exe";

TEST_F(ControllerFixture, InitializeOnAThreadInTheMultithreadedApartmentFailsAndSaysSo)
{
    LogCapture log;
    int initialized = -1;
    int started = -1;
    bool windowMade = true;
    std::thread host([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            Ordo::Exp::BasicDragController controller(112, 1);
            initialized = controller.Initialize();
            started = controller.Start();
            windowMade = FindWindowW(L"basic_drag_drop_window", L"DragDropWindow") != nullptr;
            controller.Stop();
        }
        CoUninitialize();
    });
    host.join();
    EXPECT_EQ(initialized, BASICDRAG_E_APARTMENT);
    EXPECT_EQ(started, BASICDRAG_E_APARTMENT);
    EXPECT_FALSE(windowMade);
    EXPECT_EQ(log.Count(4, L"OleInitialize failed, hr 0x80010106"), 1u); // RPC_E_CHANGED_MODE
}

enum class QuitBy { ProcessExitMessage, ExitEvent, FailedHeartbeat };

class QuitTarget : public ControllerFixture, public ::testing::WithParamInterface<QuitBy> {};

// The host runs its controller and loop on a second thread: every way of ending the loop
// reaches that thread, and none reaches the process's first thread (this one).
TEST_P(QuitTarget, TheQuitReachesTheThreadThatCalledInitialize)
{
    const QuitBy by = GetParam();
    const bool pad = by != QuitBy::FailedHeartbeat;
    if (pad) {
        StartPeer(1);
    }
    std::atomic<DWORD> uiThread{0};
    std::atomic<bool> loopEnded{false};
    std::thread host([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        Ordo::Exp::BasicDragController controller(pad ? 112 : 231, pad ? 1 : 0);
        EXPECT_EQ(controller.Initialize(), Ordo::Exp::BasicDragController::Ok);
        controller.Start();
        uiThread = GetCurrentThreadId();
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        loopEnded = true;
        controller.Stop();
    });
    ASSERT_TRUE(PumpUntil([&] { return uiThread.load() != 0; }, 10000));
    if (by == QuitBy::ProcessExitMessage) {
        ASSERT_TRUE(Post(112 << 16, Msg::MSG_PROCESS_EXIT, std::string()));
    } else if (by == QuitBy::ExitEvent) {
        const UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, kExitEvent));
        EXPECT_TRUE(event);
        if (event) {
            SetEvent(event.Get());
        }
    }
    bool quitHere = false;
    EXPECT_TRUE(PumpUntil([&] { return loopEnded.load(); }, 10000, &quitHere));
    EXPECT_FALSE(quitHere);
    if (!loopEnded) {
        PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
    }
    host.join();
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitTarget,
                         ::testing::Values(QuitBy::ProcessExitMessage, QuitBy::ExitEvent, QuitBy::FailedHeartbeat),
                         [](const ::testing::TestParamInfo<QuitBy>& info) {
                             switch (info.param) {
                             case QuitBy::ProcessExitMessage: return "ProcessExitMessage";
                             case QuitBy::ExitEvent: return "ExitEvent";
                             case QuitBy::FailedHeartbeat: return "FailedHeartbeat";
                             }
                             return "";
                         });

// Stop ends the service (the engine with it), the exit watch and the module's workers: the
// exit event is left to nobody, so it no longer exists, and no worker is left unjoined.
TEST_F(ControllerFixture, StopLeavesNoThreadOfTheModule)
{
    StartPeer(1);
    StartController(112, 1);
    ASSERT_TRUE(WaitSeen(Msg::MSG_CONTROLLER_STARTED));
    ASSERT_TRUE(Post(112 << 16, Msg::MSG_KEYMOUSE_CHANNEL_OPEN, "0 127.0.0.1 net-7 1 s3cr3t-key LOCALV REMOTEV\n"));
    ASSERT_TRUE(WaitSeen(Msg::MSG_KEYMOUSE_CHANNEL_OPEN));
    ASSERT_NE(DragDropService::GetInstance(), nullptr);
    std::atomic<bool> workerDone{false};
    ModuleThreads::Start([&] {
        Sleep(300);
        workerDone = true;
    });

    EXPECT_EQ(controller->Stop(), Ordo::Exp::BasicDragController::Ok);
    EXPECT_TRUE(workerDone);
    EXPECT_EQ(ModuleThreads::Unjoined(), 0u);
    EXPECT_EQ(DragDropService::GetInstance(), nullptr);
    const std::vector<std::string> engine = engineLog->Snapshot();
    EXPECT_NE(std::find(engine.begin(), engine.end(), "destroyed"), engine.end());
    // The watcher held the last handle of the event it made; it has closed it.
    const UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, kExitEvent));
    EXPECT_FALSE(event);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

struct OwnerCase {
    const char* name;
    const wchar_t* sddl; // the event's descriptor, as the screen process (or another) made it
    bool watched;
};

class ExitEventOwner : public ControllerFixture, public ::testing::WithParamInterface<OwnerCase> {};

// An exit event made first by someone else: watched (and one set ends the loop) when SYSTEM
// owns it; refused, logged once, and the host goes on when another account owns it.
TEST_P(ExitEventOwner, IsWatchedOnlyWhenTheUserOrSystemOwnsIt)
{
    const OwnerCase c = GetParam();
    PSECURITY_DESCRIPTOR raw = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &raw, nullptr));
    const UniqueHLocal descriptor(raw);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.Get(), FALSE};
    const UniqueHandle event(CreateEventW(&attributes, TRUE, FALSE, kExitEvent));
    if (!event) {
        GTEST_SKIP() << "this system lets no process make an event with that owner, error " << GetLastError();
    }
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    LogCapture log;
    StartPeer(1);
    StartController(112, 1);
    ASSERT_TRUE(WaitSeen(Msg::MSG_CONTROLLER_STARTED));
    EXPECT_EQ(log.Count(4, L"exit event refused"), c.watched ? 0u : 1u);
    ASSERT_TRUE(SetEvent(event.Get()));
    bool quit = false;
    PumpUntil([&] { return quit; }, c.watched ? 5000 : 1000, &quit);
    EXPECT_EQ(quit, c.watched);
    // The host goes on either way: its handlers still answer.
    ASSERT_TRUE(Post(112 << 16, Msg::MSG_BASIC_EXIT, std::string()));
    EXPECT_TRUE(WaitSeen(Msg::MSG_BASIC_EXIT));
}

INSTANTIATE_TEST_SUITE_P(Owners, ExitEventOwner,
                         ::testing::Values(OwnerCase{"System", L"O:SYD:(A;;GA;;;WD)", true},
                                           OwnerCase{"Administrators", L"O:BAD:(A;;GA;;;WD)", false},
                                           OwnerCase{"AnotherUser", L"O:S-1-5-21-11-22-33-1001D:(A;;GA;;;WD)", false}),
                         [](const ::testing::TestParamInfo<OwnerCase>& info) { return info.param.name; });

} // namespace
