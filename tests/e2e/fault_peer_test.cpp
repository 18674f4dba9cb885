// The emulated peer dies in the middle of a transfer, as a phone whose app is killed: the
// PC side gives up within its limit, shows the failure in the progress window, leaves no
// partial file and keeps the files already complete; the module then serves the next drag.
#include "FaultChecks.h"
#include "PeerToPcFixture.h"

#include "DataObject.h"
#include "ProgressWindowReader.h"
#include "service/DragDropService.h"

#include <atomic>
#include <string>

namespace E2e {
namespace {

// The engine's limit for a silent peer, and a margin for a loaded machine.
constexpr ULONGLONG kPeerLimitMs = 30000 + 8000;

void ExpectProgressShowsFailure()
{
    HWND window = progtest::WaitForProgressWindow(L"DragProgressPad", 10000);
    ASSERT_NE(window, nullptr) << "the user was not shown the failure";
    const progtest::Report report = progtest::ReadUntil(
        window, [](const progtest::Report& r) { return progtest::Value(r, L"state") == L"failed"; }, 10000);
    EXPECT_EQ(progtest::Value(report, L"state"), L"failed");
}

class PeerKilledTest : public PeerToPcTest {
protected:
    void TearDown() override
    {
        progtest::EndProgramOf(progtest::FindProgressWindow(L"DragProgressPad"));
        PeerToPcTest::TearDown();
    }
};

TEST_F(PeerKilledTest, PcToPeerSendEndsAndTheNextDragWorks)
{
    // Over the progress threshold, read slowly: the send is part way when the peer dies.
    const std::wstring path = WriteFile(L"big.bin", PatternBytes(12u << 20, 9));
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, L"--scenario files --expect-files 1 --timeout-ms 60000 "
                                                     L"--receive-delay-ms 100 --receive-dir \"" +
                                                         receiveDir + L"\""));
    ASSERT_TRUE(WaitEmulatorSays("pointer is on the peer")) << EmulatorOutput();
    IDataObject* data = Fixture::CreateFileDataObject({path});
    ASSERT_NE(data, nullptr);
    const Fixture::DragResult drag = DragOntoDropWindow(data);
    data->Release();
    ASSERT_EQ(drag.hr, DRAGDROP_S_DROP);
    ASSERT_TRUE(WaitEmulatorSays("emulator: authenticated; receiving", 15000)) << EmulatorOutput();
    PumpUntil([] { return false; }, 800);

    KillEmulator();
    const ULONGLONG killedAt = GetTickCount64();
    ASSERT_TRUE(WaitLog("BasicModeFileTranErrorCb, errorCode", static_cast<DWORD>(kPeerLimitMs))) << NewLog();
    EXPECT_LT(GetTickCount64() - killedAt, kPeerLimitMs);
    ExpectProgressShowsFailure();
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return service->dragState == Idle && !service->transferInProcess; }, 5000));

    // A peer that comes back (a new app session, a new key) is served as before.
    progtest::EndProgramOf(progtest::FindProgressWindow(L"DragProgressPad"));
    const std::wstring next = WriteFile(L"next.txt", "the drag after the failure");
    const std::wstring again = receiveDir + L"\\again";
    ASSERT_TRUE(CreateDirectoryW(again.c_str(), nullptr));
    ASSERT_NO_FATAL_FAILURE(StartPeer(true, L"--scenario files --expect-files 1 --receive-dir \"" + again + L"\""));
    ASSERT_TRUE(WaitEmulatorSays("pointer is on the peer")) << EmulatorOutput();
    data = Fixture::CreateFileDataObject({next});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(DragOntoDropWindow(data).hr, DRAGDROP_S_DROP);
    data->Release();
    EXPECT_EQ(WaitEmulatorExit(30000), 0u) << EmulatorOutput();
    EXPECT_EQ(ReadWholeFile(again + L"\\next.txt"), "the drag after the failure");
}

TEST_F(PeerKilledTest, PeerToPcReceiveKeepsCompleteFilesAndLeavesNoPart)
{
    MakePeerFiles({{L"a first.txt", 20000}, {L"b second.bin", 8u << 20}});
    ASSERT_NO_FATAL_FAILURE(ShowTarget());
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, FileArgs(L"p2p-files") + L" --send-pace-ms 60 --timeout-ms 60000"));
    std::wstring cache = CacheDir();
    ASSERT_FALSE(cache.empty());
    if (cache.back() == L'\\') {
        cache.pop_back();
    }

    // The UI thread is inside the drag loop, then waits for the files: the hand kills the
    // peer once the first file is complete and the second is being written.
    std::atomic<ULONGLONG> killedAt{0};
    WhenDragging([&] {
        DropOnTarget();
        if (PollUntil([&] { return Contains(FilesIn(cache), L"a first.txt") && !PartFilesIn(cache).empty(); },
                      20000)) {
            KillEmulator();
            killedAt = GetTickCount64();
        }
    });
    ASSERT_TRUE(WaitDragOutEnded(static_cast<DWORD>(kPeerLimitMs + 20000))) << EmulatorOutput();
    ASSERT_NE(killedAt.load(), 0u) << "the transfer never reached the second file\n" << EmulatorOutput();
    EXPECT_LT(GetTickCount64() - killedAt, kPeerLimitMs);

    EXPECT_TRUE(WaitLog("BasicModeFileTranErrorCb, errorCode")) << NewLog();
    ExpectProgressShowsFailure();
    EXPECT_TRUE(PartFilesIn(cache).empty()) << "a partial file was left";
    EXPECT_FALSE(Contains(FilesIn(cache), L"b second.bin"));
    EXPECT_TRUE(ReadWholeFile(cache + L"\\a first.txt") == ReadWholeFile(sourceDir + L"\\a first.txt"))
        << "the complete file was not kept";
}

} // namespace
} // namespace E2e
