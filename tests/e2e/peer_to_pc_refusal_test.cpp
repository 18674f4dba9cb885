// Drags from the peer onto the PC that must not deliver: a list end of another drag, a total
// no disk holds, hostile names, a transfer port another program holds, a cancel from the peer during the transfer, and a peer that
// goes silent after the release. In each the waiting drop must let the UI thread go.
#include "PeerToPcFixture.h"
#include "PortHolder.h"

#include "service/DragDropService.h"

namespace E2e {
namespace {

class PeerRefusalTest : public PeerToPcTest {
protected:
    // Starts the scenario, drops on the application window and waits for the drag to end.
    void DropAndWait(const std::wstring& emulatorArgs, DWORD dragTimeoutMs = 20000)
    {
        ASSERT_NO_FATAL_FAILURE(ShowTarget());
        ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, emulatorArgs));
        cache = CacheDir();
        ASSERT_FALSE(cache.empty());
        WhenDragging([this] { DropOnTarget(); });
        ASSERT_TRUE(WaitDragOutEnded(dragTimeoutMs)) << EmulatorOutput();
        endedAt = GetTickCount64();
    }

    // The application got no file at all.
    void ExpectNoFileDropped()
    {
        const Fixture::DropRecord record = target.Record();
        EXPECT_TRUE(!record.dropped || record.paths.empty()) << record.paths.size() << " path(s) dropped";
    }

    std::wstring cache;
    ULONGLONG endedAt = 0;
};

TEST_F(PeerRefusalTest, ListEndOfAnotherDragReleasesTheWaitingDrop)
{
    MakePeerFiles({{L"a.txt", 3000}, {L"b.txt", 4000}});
    DropAndWait(FileArgs(L"p2p-foreign-hash"));
    // Released by the list end itself, long before the peer would count as silent.
    EXPECT_LT(endedAt - releasedAt, 10000u);
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    ExpectNoFileDropped();
    EXPECT_TRUE(FilesIn(cache).empty());
    EXPECT_TRUE(WaitLog("DRAGDROP - get hash 4243 should be 4242 return!"));
}

TEST_F(PeerRefusalTest, TotalBeyondTheFreeSpaceShowsTheNoSpaceDialogAndStartsNothing)
{
    MakePeerFiles({{L"big.bin", 2000}});
    DropAndWait(FileArgs(L"p2p-no-space"));
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    ExpectNoFileDropped();
    EXPECT_TRUE(FilesIn(cache).empty());
    EXPECT_TRUE(WaitLog("DRAGDROP - cancel dragdrop due to disk is no space"));
    EXPECT_TRUE(WaitLog("DRAGDROP - no space, size: 1152921504606846976, direction: 1"));
    EXPECT_TRUE(PumpUntil([&] { return VisibleDialogCount() == 1; }, 5000)) << VisibleDialogCount();
}

TEST_F(PeerRefusalTest, HostileNamesRefuseTheListAndWriteNothing)
{
    MakePeerFiles({{L"good.txt", 1234}});
    DropAndWait(FileArgs(L"p2p-hostile-names"));
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    ExpectNoFileDropped();
    EXPECT_TRUE(FilesIn(cache).empty());
    // Nothing escaped the cache either.
    std::wstring folder = cache;
    while (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    const std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
    ASSERT_FALSE(parent.empty());
    EXPECT_EQ(GetFileAttributesW((parent + L"\\escaped.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(WaitLog("is not a plain file name"));
}

// Another program listens on the engine's port: the server cannot open, the peer hears of
// an exception, the drop ends without files and the user is shown the failure.
TEST_F(PeerRefusalTest, APortHeldElsewhereEndsTheDropAndShowsTheFailure)
{
    const PortHolder port("127.0.0.1", 48331);
    ASSERT_TRUE(port.Held()) << port.Why();
    MakePeerFiles({{L"good.txt", 1234}});
    DropAndWait(FileArgs(L"p2p-server-fails"));
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    ExpectNoFileDropped();
    EXPECT_TRUE(FilesIn(cache).empty());
    EXPECT_TRUE(WaitLog("DRAGDROP - basic mode ServerStatusChangeNotifyCb failed! errCode 10048"));
    EXPECT_TRUE(WaitLog("cmdstr:DragFileProgress.exe 1 DragFileFail"));
}

TEST_F(PeerRefusalTest, CancelFromThePeerDuringTheTransferEndsTheDropWithoutFiles)
{
    MakePeerFiles({{L"large.bin", 48u << 20}});
    DropAndWait(FileArgs(L"p2p-cancel"), 25000);
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    ExpectNoFileDropped();
    // The cancelled file and its partial copy are gone.
    EXPECT_TRUE(PumpUntil([&] { return FilesIn(cache).empty(); }, 5000)) << FilesIn(cache).size();
}

TEST_F(PeerRefusalTest, SilentPeerFreesTheUiThreadWithinTheSilenceLimit)
{
    constexpr DWORD kLimitMs = 3000;
    DragDropService::SetPeerSilenceLimitMs(kLimitMs);
    MakePeerFiles({{L"a.txt", 3000}});
    DropAndWait(FileArgs(L"p2p-silent"));
    const ULONGLONG waited = endedAt - releasedAt;
    EXPECT_GE(waited, kLimitMs - 100);
    EXPECT_LT(waited, kLimitMs + 4000);
    // The peer is told the drop was given up.
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    ExpectNoFileDropped();
    EXPECT_TRUE(WaitLog("DRAGDROP - no word from the peer for 3000 ms, cancel the drop!"));
}

TEST_F(PeerRefusalTest, DragAfterAGivenUpDropStillDelivers)
{
    const std::string content = PatternBytes(6000, 7);
    WriteFile(L"second.txt", content);
    ASSERT_NO_FATAL_FAILURE(ShowTarget());
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, FileArgs(L"p2p-files") + L" --foreign-first"));
    ASSERT_FALSE(CacheDir().empty());

    // The first drop is given up: its list end names another drag.
    WhenDragging([this] { DropOnTarget(); });
    ASSERT_TRUE(WaitDragOutEnded(20000)) << EmulatorOutput();
    ExpectNoFileDropped();
    // What ended that drop must not end the next one.
    WhenDragging([this] { DropOnTarget(); });
    ASSERT_TRUE(WaitDragOutEnded(20000)) << EmulatorOutput();
    ASSERT_TRUE(target.WaitDropped(2000)) << EmulatorOutput();
    const Fixture::DropRecord record = target.Record();
    ASSERT_EQ(record.paths.size(), 1u);
    EXPECT_TRUE(record.contents[0] == content);
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
}

} // namespace
} // namespace E2e
