// The drop that waits on the UI thread for the peer's files: other threads' sent messages
// and the host's commands are answered while it waits, and Esc, the peer's cancel and a
// peer that trickles bytes end it. Under Wine, whose sent-message rules are Windows'.
#include "ReceiveWaitFixture.h"
#include "support/Bounded.h"

#include "messages/MessageIds.h"

#include <atomic>
#include <thread>

TEST_F(ReceiveWait, AnswersSentMessagesAndTheHostsStartWhileWaiting)
{
    // Long enough for the checks, short enough that a wait which answers nothing ends the
    // test on silence rather than hanging it.
    DragDropService::SetPeerSilenceLimitMs(3000);
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    const HWND dropWindow = window.GetHWND();
    std::shared_ptr<EngineLog> log = engineLog;
    std::atomic<bool> sentAnswered{false};
    std::atomic<bool> startHandled{false};
    const bool ok = DropWhile(service, [&] {
        Sleep(200);
        DWORD_PTR answer = 0;
        sentAnswered = SendMessageTimeoutW(dropWindow, WM_NULL, 0, 0, SMTO_BLOCK, 200, &answer) != 0;
        {
            // The host's START moves the drop window from the IPC thread.
            Bounded start([service] { service->OnKeyMouseCallback("START", 0); });
            startHandled = start.FinishedWithin(200);
        }
        Fire(log, TransferModule::SimpleFile::Finished);
    });
    EXPECT_TRUE(sentAnswered) << "a message sent to the drop window timed out while the drop waited";
    EXPECT_TRUE(startHandled) << "START was held while the drop waited";
    EXPECT_TRUE(ok);
    EXPECT_EQ(FailuresShown().load(), 0);
}

TEST_F(ReceiveWait, PostedInputWaitsUntilTheDropIsOver)
{
    // Posted messages (input, the drop window's own work) may start a second drag: only sent
    // messages and COM calls are answered inside the drag loop.
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(MakeNativeWindow(1));
    const HWND dropWindow = window.GetHWND();
    std::shared_ptr<EngineLog> log = engineLog;
    const bool ok = DropWhile(service, [&] {
        Sleep(100);
        PostMessageW(dropWindow, WM_KEYDOWN, 'A', 0);
        Sleep(200);
        Fire(log, TransferModule::SimpleFile::Finished);
    });
    EXPECT_TRUE(ok);
    MSG msg{};
    EXPECT_TRUE(PeekMessageW(&msg, dropWindow, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE))
        << "the posted key was taken off the queue during the wait";
}

TEST_F(ReceiveWait, EscEndsTheWaitAtOnceWithoutAFailureNotice)
{
    DragDropService::SetPeerSilenceLimitMs(20000);
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    service->transferInProcess = true;
    std::shared_ptr<DiskSeam> keys = disk;
    LogCapture capture;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = DropWhile(service, [keys] {
        Sleep(200);
        keys->SetKeyState(VK_ESCAPE, static_cast<SHORT>(0x8000));
    });
    const auto waited = std::chrono::steady_clock::now() - started;
    disk->SetKeyState(VK_ESCAPE, 0);
    EXPECT_FALSE(ok);
    EXPECT_LT(waited, std::chrono::seconds(5)) << "Esc did not end the wait";
    // The user's own cancel: no failure notice.
    ExpectEndedAsCancel(service, false, capture, L"DRAGDROP - Esc pressed while receiving, cancel the drop!");
}

TEST_F(ReceiveWait, ThePeersCancelEndsTheWaitBeforeAndDuringTheTransfer)
{
    for (const bool inProcess : {false, true}) {
        SCOPED_TRACE(inProcess ? "transfer open" : "transfer not open yet");
        DragDropService::SetPeerSilenceLimitMs(20000);
        std::shared_ptr<DragDropService> service = Dropping();
        ASSERT_NE(service, nullptr);
        service->transferInProcess = inProcess;
        const auto started = std::chrono::steady_clock::now();
        const bool ok = DropWhile(service, [service] {
            Sleep(200);
            service->OnDragCancelTransfer("0");
        });
        EXPECT_FALSE(ok);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the cancel was not heard";
        EXPECT_TRUE(service->transferCanceled);
        EXPECT_EQ(service->dragState.load(), static_cast<uint32_t>(Idle));
        EXPECT_EQ(EngineCommands(), (std::vector<std::string>{"cmd 5"}));
        DragDropService::Teardown();
        engineLog->entries.clear();
    }
}

TEST_F(ReceiveWait, APeerUnderTheRateFloorEndsWithTheFailureNotice)
{
    struct Case {
        const char* name;
        uint32_t floor;       // bytes per second; 0 keeps the default
        int64_t bytesPerStep; // one progress report every 250 ms
        bool endsOnFloor;
    };
    const Case cases[] = {
        // A byte now and then: each report is word from the peer, so silence never ends it.
        {"trickle under the default floor", 0, 1, true},
        {"above a floor the test sets", 1000, 1000, false},
        {"under a floor the test sets", 8000, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragDropService::SetPeerSilenceLimitMs(1000);
        DragDropService::SetPeerRateFloor(c.floor);
        std::shared_ptr<DragDropService> service = Dropping();
        ASSERT_NE(service, nullptr);
        service->transferInProcess = true;
        FailuresShown() = 0;
        LogCapture capture;
        std::shared_ptr<EngineLog> log = engineLog;
        std::atomic<bool> dropOver{false};
        std::atomic<bool> finishedByPeer{false};
        std::thread peer([&] {
            int64_t done = 0;
            // At 4 s a peer above the floor finishes; one under it must have been cut off.
            for (int step = 0; step < 16 && !dropOver; ++step) {
                Sleep(250);
                done += c.bytesPerStep;
                Fire(log, TransferModule::SimpleFile::Progress, 1 << 30, done);
            }
            if (!dropOver) {
                finishedByPeer = true;
                Fire(log, TransferModule::SimpleFile::Finished);
            }
        });
        const bool ok = service->ReceiveDroppedFiles(false, L"ignored");
        dropOver = true;
        peer.join();
        EXPECT_EQ(ok, !c.endsOnFloor);
        EXPECT_EQ(finishedByPeer.load(), !c.endsOnFloor);
        EXPECT_FALSE(capture.Contains(L"no word from the peer"));
        if (c.endsOnFloor) {
            // The failure is shown as for a silent peer.
            ExpectEndedAsCancel(service, true, capture, L"bytes/s, cancel the drop!");
        } else {
            EXPECT_EQ(FailuresShown().load(), 0);
            EXPECT_FALSE(capture.Contains(L"bytes/s, cancel the drop!"));
        }
        DragDropService::Teardown();
        engineLog->entries.clear();
    }
    DragDropService::SetPeerRateFloor(0);
}
