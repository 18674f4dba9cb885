// A drop of the peer's files onto an application, end to end under Wine, while the module's
// UI thread waits inside the drag loop for the files: the drop window still answers sent
// messages, the host's START is handled, and Esc cancels the receive.
#include "FaultChecks.h"
#include "PeerToPcFixture.h"

#include "service/DragDropService.h"
#include "support/Bounded.h"

#include <atomic>

namespace E2e {
namespace {

// Paced so the receive lasts several seconds.
const std::wstring kSlowSend = L" --send-pace-ms 100 --timeout-ms 60000";

class PeerDropWaitTest : public PeerToPcTest {
protected:
    // Drops on the target, then waits (on the hand's thread) until the module waits for files.
    bool DropAndWaitForTheReceive()
    {
        DropOnTarget();
        const ULONGLONG end = GetTickCount64() + 15000;
        while (GetTickCount64() < end) {
            std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
            if (service && service->receiveWaiting) {
                return true;
            }
            Sleep(10);
        }
        return false;
    }
};

TEST_F(PeerDropWaitTest, TheDropWindowAnswersAndStartIsHandledWhileTheDropWaits)
{
    MakePeerFiles({{L"slow.bin", 8u << 20}});
    ASSERT_NO_FATAL_FAILURE(ShowTarget());
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, FileArgs(L"p2p-files") + kSlowSend));
    // The only instance's window, shown or parked.
    const HWND dropWindow = FindWindowW(L"basic_drag_drop_window", nullptr);
    ASSERT_NE(dropWindow, nullptr);
    std::atomic<bool> waiting{false};
    std::atomic<bool> sentAnswered{false};
    std::atomic<bool> startHandled{false};
    WhenDragging([&] {
        waiting = DropAndWaitForTheReceive();
        if (!waiting) {
            return;
        }
        DWORD_PTR answer = 0;
        sentAnswered = SendMessageTimeoutW(dropWindow, WM_NULL, 0, 0, SMTO_BLOCK, 200, &answer) != 0;
        Bounded start([] {
            if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
                service->OnKeyMouseCallback("START", 0);
            }
        });
        startHandled = start.FinishedWithin(200);
    });
    ASSERT_TRUE(WaitDragOutEnded(60000)) << EmulatorOutput();
    ASSERT_TRUE(waiting.load()) << "the drop never waited for files\n" << EmulatorOutput();
    EXPECT_TRUE(sentAnswered) << "a message sent to the drop window timed out while the drop waited";
    EXPECT_TRUE(startHandled) << "START was held while the drop waited";
    // The wait answered others and still ended on the files.
    EXPECT_TRUE(target.WaitDropped(5000)) << EmulatorOutput();
    EXPECT_EQ(WaitEmulatorExit(30000), 0u) << EmulatorOutput();
}

TEST_F(PeerDropWaitTest, EscWhileTheDropWaitsCancelsTheReceive)
{
    MakePeerFiles({{L"slow.bin", 8u << 20}});
    ASSERT_NO_FATAL_FAILURE(ShowTarget());
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, FileArgs(L"p2p-files") + kSlowSend));
    std::wstring cache = CacheDir();
    ASSERT_FALSE(cache.empty());
    if (cache.back() == L'\\') {
        cache.pop_back();
    }
    std::atomic<bool> waiting{false};
    std::atomic<ULONGLONG> escAt{0};
    WhenDragging([&] {
        waiting = DropAndWaitForTheReceive();
        if (!waiting) {
            return;
        }
        escAt = GetTickCount64();
        keybd_event(VK_ESCAPE, 0, 0, 0);
        Sleep(300);
        keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
    });
    ASSERT_TRUE(WaitDragOutEnded(60000)) << EmulatorOutput();
    ASSERT_TRUE(waiting.load()) << "the drop never waited for files\n" << EmulatorOutput();
    // Well before the paced send could have finished.
    EXPECT_LT(GetTickCount64() - escAt, 5000u);
    EXPECT_TRUE(WaitLog("DRAGDROP - Esc pressed while receiving, cancel the drop!")) << NewLog();
    EXPECT_FALSE(target.WaitDropped(1000)) << "the cancelled drop reached the application";
    EXPECT_TRUE(PollUntil([&] { return PartFilesIn(cache).empty(); }, 5000)) << "a partial file was left";
}

} // namespace
} // namespace E2e
