// Progress reports: order, the hold-back until the program is ready (or the time limit),
// the final report's second copy, no report stranded, and the ready event's lifetime.
#include "ProgressFixture.h"
#include "SignedFixtures.h"

#include "progress/FileDragDlgMgr.h"
#include "progress/FileDragDlgMgrState.h"
#include "messages/MessageIds.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace {

std::string Body(uint64_t total, uint64_t sent, int32_t type)
{
    return std::to_string(total) + " " + std::to_string(sent) + " " + std::to_string(type) + "\n";
}

std::vector<std::string> BodiesOf(const std::vector<Received>& received)
{
    std::vector<std::string> bodies;
    for (const Received& r : received) {
        EXPECT_EQ(r.msgId, Msg::MSG_PROGRESS_PERCENT);
        EXPECT_TRUE(r.flag);
        bodies.push_back(r.body);
    }
    return bodies;
}

void StartProgram(uint32_t isPad = 0)
{
    FileDragDlgMgr::StartDragProgress(L"DragFileProgress.exe " + std::to_wstring(isPad) + L" DragFilePrecent");
}

} // namespace

// A start needs a program that passes the publisher check in the test's folder.
class ProgressQueue : public ProgressFixture {
protected:
    void SetUp() override
    {
        ProgressFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        REQUIRE_SIGNED_FIXTURES();
        InstallProgram(L"device");
    }
};

TEST_F(ProgressQueue, ReportsWaitForTheReadyNoticeThenArriveInOrder)
{
    StartProgram();
    ASSERT_EQ(startLog->Snapshot().size(), 1u);
    const ULONGLONG reported = GetTickCount64();
    FileDragDlgMgr::DragFileDlg(1000, 100, 0);
    FileDragDlgMgr::DragFileDlg(1000, 200, 0);
    FileDragDlgMgr::DragFileDlg(1000, 300, 0);

    EXPECT_TRUE(WaitReceived(1, 1000).empty()) << "sent before the program was ready";
    ASSERT_TRUE(FileDragDlgMgr::SignalProgressReady(0));
    // Released by the notice, well before the 5 s limit would release them.
    const ULONGLONG limit = reported + 4500;
    const ULONGLONG now = GetTickCount64();
    const std::vector<Received> got = WaitReceived(3, static_cast<DWORD>(limit > now ? limit - now : 0));
    EXPECT_EQ(BodiesOf(got), (std::vector<std::string>{Body(1000, 100, 0), Body(1000, 200, 0), Body(1000, 300, 0)}));
}

TEST_F(ProgressQueue, WithoutAReadyNoticeReportsGoAfterTheLimit)
{
    StartProgram(1);
    FileDragDlgMgr::DragFileDlg(5000, 1, 1);
    FileDragDlgMgr::DragFileDlg(5000, 2, 1);

    EXPECT_TRUE(WaitReceived(1, 4000).empty()) << "sent before the program was ready or the limit passed";
    EXPECT_EQ(BodiesOf(WaitReceived(2, 8000)), (std::vector<std::string>{Body(5000, 1, 1), Body(5000, 2, 1)}));
}

// A tablet transfer and a phone transfer at once: the program says ready to each instance
// for its own window, and each kind's reports wait for that kind's ready only.
TEST_F(ProgressQueue, OneKindsReadyReleasesOnlyThatKindsReports)
{
    StartProgram(0);
    StartProgram(1);
    const ULONGLONG reported = GetTickCount64();
    FileDragDlgMgr::DragFileDlg(1000, 100, 0);
    FileDragDlgMgr::DragFileDlg(2000, 200, 1);
    FileDragDlgMgr::DragFileDlg(1000, 300, 0);
    FileDragDlgMgr::DragFileDlg(2000, 400, 1);
    EXPECT_TRUE(WaitReceived(1, 800).empty()) << "sent before either program was ready";

    ASSERT_TRUE(FileDragDlgMgr::SignalProgressReady(1));
    EXPECT_EQ(BodiesOf(WaitReceived(2, 2000)), (std::vector<std::string>{Body(2000, 200, 1), Body(2000, 400, 1)}));
    // The phone's reports still wait: nothing more comes while the tablet's ready is all
    // there is (well inside the 5 s limit).
    const ULONGLONG quietUntil = reported + 3500;
    const ULONGLONG now = GetTickCount64();
    EXPECT_EQ(WaitReceived(3, static_cast<DWORD>(quietUntil > now ? quietUntil - now : 0)).size(), 2u)
        << "the tablet's ready released the phone's reports";

    ASSERT_TRUE(FileDragDlgMgr::SignalProgressReady(0));
    const std::vector<std::string> all = BodiesOf(WaitReceived(4, 2000));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ((std::vector<std::string>{all[2], all[3]}),
              (std::vector<std::string>{Body(1000, 100, 0), Body(1000, 300, 0)}));
}

TEST_F(ProgressQueue, StartingOneKindsProgramLeavesTheOtherKindReady)
{
    StartProgram(0);
    ASSERT_TRUE(FileDragDlgMgr::SignalProgressReady(0));
    StartProgram(1); // arms the tablet's wait only
    FileDragDlgMgr::DragFileDlg(1000, 500, 0);
    EXPECT_EQ(BodiesOf(WaitReceived(1, 2000)), std::vector<std::string>{Body(1000, 500, 0)})
        << "the phone's reports were held back by the tablet's start";
    EXPECT_FALSE(FileDragDlgMgr::Detail::CurrentReady(1).ready);
    EXPECT_TRUE(FileDragDlgMgr::Detail::CurrentReady(0).ready);
}

TEST_F(ProgressQueue, ReportsGoAtOnceWhenNoProgramWasStarted)
{
    // No ready event exists, so there is nothing to wait for.
    FileDragDlgMgr::DragFileDlg(70, 7, 0);
    FileDragDlgMgr::DragFileDlg(70, 14, 0);
    EXPECT_EQ(BodiesOf(WaitReceived(2, 3000)), (std::vector<std::string>{Body(70, 7, 0), Body(70, 14, 0)}));
}

TEST_F(ProgressQueue, TheFinalReportArrivesTwice)
{
    StartProgram();
    ASSERT_TRUE(FileDragDlgMgr::SignalProgressReady(0));
    FileDragDlgMgr::DragFileDlg(100, 40, 2);
    FileDragDlgMgr::DragFileDlg(100, 100, 2);

    std::vector<std::string> bodies = BodiesOf(WaitReceived(3, 5000));
    WaitFor([] { return false; }, 300); // anything extra would show now
    bodies = BodiesOf(ReceivedNow());
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), Body(100, 40, 2)), 1);
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), Body(100, 100, 2)), 2);
    // The queued copies keep their order; only the direct copy may overtake.
    const auto firstQueued = std::find(bodies.begin(), bodies.end(), Body(100, 40, 2));
    const auto lastFinal = std::find(bodies.rbegin(), bodies.rend(), Body(100, 100, 2));
    EXPECT_LT(firstQueued - bodies.begin(), bodies.rend() - lastFinal - 1);
}

TEST_F(ProgressQueue, NoReportIsStrandedWhenReportsMeetAnEmptyQueue)
{
    // Two reporters with pauses, so the sender often finds the queue empty just as a
    // report comes in. Every report must arrive, each reporter's in its order.
    ASSERT_FALSE(FileDragDlgMgr::SignalProgressReady(0)); // no program started: no hold-back
    constexpr int perReporter = 150;
    auto report = [](int32_t type) {
        for (int i = 1; i <= perReporter; ++i) {
            FileDragDlgMgr::DragFileDlg(1000000, static_cast<uint64_t>(i), type);
            if (i % 3 == 0) {
                Sleep(1);
            }
        }
    };
    std::thread first(report, 1);
    std::thread second(report, 2);
    first.join();
    second.join();

    const std::vector<std::string> bodies = BodiesOf(WaitReceived(2 * perReporter, 15000));
    ASSERT_EQ(bodies.size(), static_cast<size_t>(2 * perReporter));
    for (int32_t type : {1, 2}) {
        std::vector<std::string> expected;
        for (int i = 1; i <= perReporter; ++i) {
            expected.push_back(Body(1000000, static_cast<uint64_t>(i), type));
        }
        std::vector<std::string> seen;
        std::copy_if(bodies.begin(), bodies.end(), std::back_inserter(seen), [type](const std::string& b) {
            return b.size() >= 2 && b[b.size() - 2] == static_cast<char>('0' + type);
        });
        EXPECT_EQ(seen, expected) << "reporter " << type;
    }
}

// The events are watched through weak references: a handle is closed exactly when the
// last shared holder of its owner lets go.
TEST_F(ProgressQueue, AReplacedReadyEventIsClosed)
{
    StartProgram();
    for (int i = 0; i < 6; ++i) {
        const std::weak_ptr<const UniqueHandle> previous = FileDragDlgMgr::Detail::CurrentReady(0).event;
        ASSERT_FALSE(previous.expired());
        StartProgram();
        EXPECT_TRUE(previous.expired()) << "start " << i + 2 << " kept the replaced event open";
    }
    EXPECT_EQ(startLog->Snapshot().size(), 7u);
}

TEST_F(ProgressQueue, ADroppedReadyEventOutlivesItsWaiterAndIsClosedAfter)
{
    StartProgram();
    const std::weak_ptr<const UniqueHandle> event = FileDragDlgMgr::Detail::CurrentReady(0).event;
    ASSERT_FALSE(event.expired());
    FileDragDlgMgr::DragFileDlg(900, 9, 0);
    Sleep(200); // the sender waits on the event now

    FileDragDlgMgr::DragFileNoSpace(0); // no window: no notice, and the event is dropped
    EXPECT_FALSE(FileDragDlgMgr::SignalProgressReady(0));
    // Dropped by the manager, but the waiting sender still holds it.
    EXPECT_FALSE(event.expired()) << "the event was closed under its waiter";

    // The waiting sender still ends its wait at the limit and sends the held report.
    EXPECT_EQ(BodiesOf(WaitReceived(1, 8000)), std::vector<std::string>{Body(900, 9, 0)});
    // Once the sender is done, the event is closed.
    EXPECT_TRUE(WaitFor([&] { return event.expired(); }, 4000)) << "the dropped event was never closed";
}
