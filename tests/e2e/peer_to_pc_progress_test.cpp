// The progress window during a large drag from the peer onto an application, end to end:
// the module checks and starts the signed program, feeds it the receive's progress, and the
// program's cancel stops the peer's send and leaves no partial file. The emulated peer
// sends slowly so that the transfer can be watched. While the drop waits for the files the
// test's thread (the module's UI thread) is inside the drag, so the hand watches the window.
#include "PeerToPcFixture.h"

#include "ProgressWindowReader.h"

#include <mutex>

namespace E2e {
namespace {

// Well over the size from which a transfer shows the progress window.
constexpr size_t kLargeFile = 24u << 20;

struct Seen {
    std::mutex lock;
    HWND window = nullptr;
    progtest::Report partWay;
    progtest::Report done;
    bool cancelClicked = false;
};

class PeerProgressTest : public PeerToPcTest {
protected:
    void TearDown() override
    {
        // A window left by a failed case belongs to a program that would outlive this test.
        progtest::EndProgramOf(progtest::FindProgressWindow(L"DragProgressPad"));
        PeerToPcTest::TearDown();
    }

    // The hand: drops the peer's large file onto the application, then waits for the
    // progress window and reads it part way.
    HWND DropAndWatch()
    {
        DropOnTarget();
        HWND window = progtest::WaitForProgressWindow(L"DragProgressPad", 15000);
        const progtest::Report partWay = progtest::ReadUntil(window, progtest::RunningPartWay, 20000);
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.window = window;
        seen.partWay = partWay;
        return window;
    }

    void StartLargeDrag(unsigned paceMs)
    {
        MakePeerFiles({{L"film.mp4", kLargeFile}});
        ASSERT_NO_FATAL_FAILURE(ShowTarget());
        ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(
            true, FileArgs(L"p2p-files") + L" --timeout-ms 60000 --send-pace-ms " + std::to_wstring(paceMs)));
    }

    // Filled by the hand; a member, so it outlives the hand's thread (joined in TearDown).
    Seen seen;
};

TEST_F(PeerProgressTest, ALargeDropShowsItsProgressToTheEndAndTheWindowCloses)
{
    ASSERT_NO_FATAL_FAILURE(StartLargeDrag(40));
    WhenDragging([this] {
        HWND window = DropAndWatch();
        const progtest::Report done = progtest::ReadUntil(
            window, [](const progtest::Report& r) { return progtest::Value(r, L"state") == L"complete"; }, 40000);
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.done = done;
    });
    ASSERT_TRUE(WaitDragOutEnded(90000)) << EmulatorOutput();

    std::lock_guard<std::mutex> guard(seen.lock);
    ASSERT_NE(seen.window, nullptr) << "the module did not bring up the progress window\n" << NewLog();
    EXPECT_EQ(progtest::Value(seen.partWay, L"state"), L"running");
    EXPECT_GT(progtest::Number(seen.partWay, L"percent"), 0u);
    EXPECT_LT(progtest::Number(seen.partWay, L"percent"), 100u);
    EXPECT_EQ(progtest::Value(seen.partWay, L"shown.drag_cancel"), L"1");
    EXPECT_NE(progtest::Value(seen.partWay, L"text.drag_file_finishsize").find(L"of 24.0 MB"), std::wstring::npos)
        << "the window shows another transfer's size";
    EXPECT_EQ(progtest::Value(seen.done, L"state"), L"complete");
    EXPECT_EQ(progtest::Number(seen.done, L"percent"), 100u);

    ASSERT_TRUE(target.WaitDropped(5000));
    const Fixture::DropRecord record = target.Record();
    ASSERT_EQ(record.paths.size(), 1u);
    ASSERT_EQ(record.contents.size(), 1u);
    EXPECT_TRUE(record.contents[0] == ReadWholeFile(sourceDir + L"\\film.mp4")) << "content differs";
    EXPECT_EQ(WaitEmulatorExit(30000), 0u) << EmulatorOutput();
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(seen.window); }, 10000)) << "the progress window stayed open";
}

TEST_F(PeerProgressTest, ItsCancelStopsThePeersSendAndLeavesNoPartialFile)
{
    ASSERT_NO_FATAL_FAILURE(StartLargeDrag(150));
    const std::wstring cache = CacheDir();
    WhenDragging([this] {
        HWND window = DropAndWatch();
        const bool clicked = progtest::ClickProgressControl(window, L"drag_cancel");
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.cancelClicked = clicked;
    });
    ASSERT_TRUE(WaitDragOutEnded(60000)) << EmulatorOutput();
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        ASSERT_NE(seen.window, nullptr) << "the module did not bring up the progress window\n" << NewLog();
        ASSERT_EQ(progtest::Value(seen.partWay, L"state"), L"running");
        ASSERT_TRUE(seen.cancelClicked);
    }

    // The module hears the program's cancel, tells the peer (the tablet's cancel id) and
    // stops its engine; the peer stops sending; the drop ends without handing anything over.
    EXPECT_TRUE(WaitLog("recv cancel transfer msg", 10000)) << NewLog();
    EXPECT_TRUE(WaitEmulatorSays("recv id=0x0069000F", 10000)) << EmulatorOutput();
    EXPECT_TRUE(WaitEmulatorSays("got the PC's cancel; the peer stops sending", 10000)) << EmulatorOutput();
    EXPECT_NE(WaitEmulatorExit(30000), 0u) << "the peer's send completed although it was cancelled\n"
                                           << EmulatorOutput();
    EXPECT_FALSE(target.Record().dropped);
    EXPECT_TRUE(FilesIn(cache).empty()) << "a partial file was left in the cache";
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(seen.window); }, 10000)) << "the progress window stayed open";
}

} // namespace
} // namespace E2e
