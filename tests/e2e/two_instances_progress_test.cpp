// A tablet transfer and a phone transfer at the same time, end to end: the phone instance
// (host.exe 231 0 with its emulated phone) sends a large PC file to the phone while the
// tablet instance (in this process, with its emulated tablet) receives a large file dragged
// from the tablet onto an application. Both complete, and the one progress program shows
// each in its own window with only its own numbers.
//
// The two emulators share the peer side's module number on the hub; the phone's drag has
// said all it says there once its transfer runs, so the tablet's emulator starts then.
#include "PeerToPcFixture.h"

#include "ProgressWindowReader.h"

#include <mutex>

namespace E2e {
namespace {

constexpr size_t kTabletFile = 24u << 20;
constexpr size_t kPhoneFile = 40u << 20;

class TwoInstancesProgressTest : public PeerToPcTest {
protected:
    void TearDown() override
    {
        phoneHost.Kill();
        phoneEmulator.Kill();
        progtest::EndProgramOf(progtest::FindProgressWindow(L"DragProgressPad"));
        progtest::EndProgramOf(progtest::FindProgressWindow(L"DragProgressPhone"));
        if (HasFailure()) {
            std::printf("--- phone emulator ---\n%s--- phone host ---\n%s", phoneEmulator.Output().c_str(),
                        phoneHost.Output().c_str());
        }
        PeerToPcTest::TearDown();
    }

    bool WaitPhoneEmulatorSays(const std::string& part, DWORD timeoutMs)
    {
        return PumpUntil([&] { return phoneEmulator.Output().find(part) != std::string::npos; }, timeoutMs);
    }

    // The phone's PC-to-peer drag, up to its transfer running (the phone reads slowly).
    void StartPhoneTransfer(const std::wstring& pcFile)
    {
        const std::wstring folder = progtest::ProgramFolder();
        ASSERT_TRUE(phoneEmulator.Start(L"\"" + folder + L"peer-emulator.exe\" --phone --timeout-ms 90000 " +
                                        L"--quiet-ms 2000 --scenario files --expect-files 1 " +
                                        L"--receive-delay-ms 250 --receive-dir \"" + receiveDir + L"\""));
        ASSERT_TRUE(WaitPhoneEmulatorSays("emulator: connected", 10000)) << phoneEmulator.Output();
        ASSERT_TRUE(phoneHost.Start(L"\"" + folder + L"host.exe\" 231 0"));
        ASSERT_TRUE(WaitPhoneEmulatorSays("pointer is on the peer", 15000)) << phoneEmulator.Output();
        ChildProcess dragSource;
        ASSERT_TRUE(dragSource.Start(L"\"" + folder + L"drag-source.exe\" --timeout-ms 30000 --files \"" + pcFile +
                                     L"\""));
        ASSERT_TRUE(PumpUntil([&] { return dragSource.Exited(); }, 40000)) << dragSource.Output();
        ASSERT_EQ(dragSource.ExitCode(), 0u) << dragSource.Output();
        ASSERT_TRUE(WaitPhoneEmulatorSays("authenticated; receiving", 20000)) << phoneEmulator.Output();
    }

    ChildProcess phoneEmulator;
    ChildProcess phoneHost;

    // Filled by the hand, which outlives the test body until TearDown joins it.
    struct Seen {
        std::mutex lock;
        HWND pad = nullptr;
        HWND phone = nullptr;
        progtest::Report padWhileBoth;
        progtest::Report phoneWhileBoth;
        bool bothRunning = false;
        progtest::Report padDone;
    } seen;
};

TEST_F(TwoInstancesProgressTest, BothCompleteAndEachWindowShowsOnlyItsOwnTransfer)
{
    MakePeerFiles({{L"from-tablet.mp4", kTabletFile}});
    ASSERT_TRUE(CreateDirectoryW((sourceDir + L"\\pc").c_str(), nullptr));
    const std::wstring pcFile = WriteFile(L"pc\\to-phone.mkv", PatternBytes(kPhoneFile, 99));
    ASSERT_NO_FATAL_FAILURE(ShowTarget());

    ASSERT_NO_FATAL_FAILURE(StartPhoneTransfer(pcFile));
    HWND phoneWindow = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (phoneWindow = progtest::FindProgressWindow(L"DragProgressPhone")) != nullptr; },
                          15000))
        << "the phone instance brought up no progress window";

    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, FileArgs(L"p2p-files") + L" --timeout-ms 90000 --send-pace-ms 60"));
    WhenDragging([this, phoneWindow] {
        DropOnTarget();
        HWND padWindow = progtest::WaitForProgressWindow(L"DragProgressPad", 15000);
        // A moment when both transfers run: each window shows its own.
        progtest::Report pad;
        progtest::Report phone;
        const ULONGLONG bothEnd = GetTickCount64() + 30000;
        bool both = false;
        while (padWindow != nullptr && !both && GetTickCount64() < bothEnd) {
            pad = progtest::ReadProgressWindow(padWindow);
            phone = progtest::ReadProgressWindow(phoneWindow);
            both = progtest::RunningPartWay(pad) && progtest::RunningPartWay(phone);
            Sleep(20);
        }
        const progtest::Report padDone = progtest::ReadUntil(
            padWindow, [](const progtest::Report& r) { return progtest::Value(r, L"state") == L"complete"; }, 40000);
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.pad = padWindow;
        seen.phone = phoneWindow;
        seen.padWhileBoth = pad;
        seen.phoneWhileBoth = phone;
        seen.bothRunning = both;
        seen.padDone = padDone;
    });
    ASSERT_TRUE(WaitDragOutEnded(90000)) << EmulatorOutput();

    {
        std::lock_guard<std::mutex> guard(seen.lock);
        ASSERT_NE(seen.pad, nullptr) << "the tablet instance brought up no progress window\n" << NewLog();
        // One program serves both instances, each in its own window.
        DWORD padProcess = 0;
        DWORD phoneProcess = 0;
        GetWindowThreadProcessId(seen.pad, &padProcess);
        GetWindowThreadProcessId(seen.phone, &phoneProcess);
        EXPECT_EQ(padProcess, phoneProcess);
        EXPECT_TRUE(seen.bothRunning) << "the two transfers were never seen running at once";
        EXPECT_NE(progtest::Value(seen.padWhileBoth, L"text.drag_file_finishsize").find(L"of 24.0 MB"),
                  std::wstring::npos)
            << "the tablet's window shows another transfer";
        EXPECT_NE(progtest::Value(seen.phoneWhileBoth, L"text.drag_file_finishsize").find(L"of 40.0 MB"),
                  std::wstring::npos)
            << "the phone's window shows another transfer";
        EXPECT_EQ(progtest::Value(seen.padDone, L"state"), L"complete");
    }

    // Both transfers arrive whole.
    ASSERT_TRUE(target.WaitDropped(5000));
    const Fixture::DropRecord record = target.Record();
    ASSERT_EQ(record.contents.size(), 1u);
    EXPECT_TRUE(record.contents[0] == ReadWholeFile(sourceDir + L"\\from-tablet.mp4")) << "the tablet's file differs";
    EXPECT_EQ(WaitEmulatorExit(30000), 0u) << EmulatorOutput();
    ASSERT_TRUE(PumpUntil([&] { return phoneEmulator.Exited(); }, 60000)) << phoneEmulator.Output();
    EXPECT_EQ(phoneEmulator.ExitCode(), 0u) << phoneEmulator.Output();
    EXPECT_TRUE(ReadWholeFile(receiveDir + L"\\to-phone.mkv") == ReadWholeFile(pcFile)) << "the phone's file differs";
    // Each window reached 100 % and closed by itself.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(seen.pad) && !IsWindow(seen.phone); }, 15000))
        << "a progress window stayed open";
}

} // namespace
} // namespace E2e
