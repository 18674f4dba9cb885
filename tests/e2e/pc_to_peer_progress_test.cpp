// The progress program during a large PC-to-peer transfer, end to end: the module checks and
// starts the signed program beside it, feeds it, and the program's cancel button stops the
// transfer on both sides. The emulated peer reads slowly so that the transfer can be watched.
#include "E2eFixture.h"

#include "DataObject.h"
#include "ProgressWindowReader.h"

#include <string>

namespace E2e {
namespace {

// Well over the size from which a transfer shows the progress window.
constexpr size_t kLargeFile = 24u << 20;

class ProgressWindowTest : public PcToPeerTest {
protected:
    void TearDown() override
    {
        // A window left by a failed case belongs to a program that would outlive this test.
        progtest::EndProgramOf(progtest::FindProgressWindow(L"DragProgressPad"));
        PcToPeerTest::TearDown();
    }

    HWND WaitProgressWindow(DWORD timeoutMs)
    {
        HWND found = nullptr;
        PumpUntil(
            [&] {
                found = progtest::FindProgressWindow(L"DragProgressPad");
                return found != nullptr;
            },
            timeoutMs);
        return found;
    }

    // Reads the window, pumping between reads, until `done` holds or the time runs out.
    progtest::Report ReadUntil(HWND window, const std::function<bool(const progtest::Report&)>& done,
                               DWORD timeoutMs)
    {
        progtest::Report report;
        PumpUntil(
            [&] {
                report = progtest::ReadProgressWindow(window);
                return !report.empty() && done(report);
            },
            timeoutMs);
        return report;
    }

    // Starts the peer (reading with a pause after each part it takes) and drags one large file.
    std::wstring DragLargeFile(unsigned readPauseMs)
    {
        const std::wstring path = WriteFile(L"holiday.mp4", PatternBytes(kLargeFile, 7));
        StartPeerAndModule(true, L"--scenario files --expect-files 1 --timeout-ms 40000 --receive-delay-ms " +
                                     std::to_wstring(readPauseMs) + L" --receive-dir \"" + receiveDir + L"\"");
        EXPECT_TRUE(WaitEmulatorSays("pointer is on the peer")) << EmulatorOutput();
        IDataObject* data = Fixture::CreateFileDataObject({path});
        EXPECT_NE(data, nullptr);
        if (data != nullptr) {
            const Fixture::DragResult drag = DragOntoDropWindow(data);
            data->Release();
            EXPECT_EQ(drag.hr, DRAGDROP_S_DROP);
        }
        return path;
    }
};

TEST_F(ProgressWindowTest, FollowsALargeTransferAndClosesAfterIt)
{
    const std::wstring path = DragLargeFile(40);

    HWND window = WaitProgressWindow(15000);
    ASSERT_NE(window, nullptr) << "the module did not bring up the progress window\n" << NewLog();
    // Part way: the window shows a share of the bytes, not yet all of them.
    const progtest::Report partWay = ReadUntil(window, progtest::RunningPartWay, 20000);
    EXPECT_EQ(progtest::Value(partWay, L"state"), L"running");
    EXPECT_GT(progtest::Number(partWay, L"percent"), 0u);
    EXPECT_LT(progtest::Number(partWay, L"percent"), 100u);
    EXPECT_EQ(progtest::Value(partWay, L"shown.drag_cancel"), L"1");

    const progtest::Report done =
        ReadUntil(window, [](const progtest::Report& r) { return progtest::Value(r, L"state") == L"complete"; }, 30000);
    EXPECT_EQ(progtest::Number(done, L"percent"), 100u);
    ASSERT_EQ(WaitEmulatorExit(30000), 0u) << EmulatorOutput();
    EXPECT_TRUE(ReadWholeFile(receiveDir + L"\\holiday.mp4") == ReadWholeFile(path)) << "content differs";

    // It closes by itself shortly after the end.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }, 10000)) << "the progress window stayed open";
}

TEST_F(ProgressWindowTest, ItsCancelStopsTheTransferOnBothSides)
{
    DragLargeFile(150);

    HWND window = WaitProgressWindow(15000);
    ASSERT_NE(window, nullptr) << "the module did not bring up the progress window\n" << NewLog();
    const progtest::Report running = ReadUntil(
        window, [](const progtest::Report& r) { return progtest::Value(r, L"state") == L"running"; }, 15000);
    ASSERT_EQ(progtest::Value(running, L"state"), L"running");
    ASSERT_TRUE(progtest::ClickProgressControl(window, L"drag_cancel"));

    // The module tells the peer (the tablet's cancel id) and stops its engine, so the peer's
    // receive ends early and leaves nothing behind.
    EXPECT_TRUE(WaitLog("recv cancel transfer msg", 10000)) << NewLog();
    EXPECT_TRUE(WaitEmulatorSays("recv id=0x0069000F", 10000)) << EmulatorOutput();
    EXPECT_NE(WaitEmulatorExit(30000), 0u) << EmulatorOutput();
    EXPECT_TRUE(ReceivedNames().empty()) << "a partial file was left at the peer";
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }, 10000)) << "the progress window stayed open";
}

} // namespace
} // namespace E2e
