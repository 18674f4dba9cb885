// File drags from the PC onto the peer, end to end under Wine.
#include "E2eFixture.h"

#include "DataObject.h"
#include "messages/MessageIds.h"

#include <algorithm>
#include <cstdio>

namespace E2e {
namespace {

// Each entry's name is used both under sourceDir, where it is written, and under receiveDir, where
// it is checked; size is the byte count written and the byte count the peer must end up with.
struct SourceFile {
    std::wstring name;
    size_t size;
};

// The fixture for PC-to-peer file drags. Each case makes its source files, starts the emulator and
// module, drags, then compares what reached receiveDir against the sources.
class FileDragTest : public PcToPeerTest {
protected:
    // Drags these paths; the emulator must have announced that the pointer is on the peer.
    Fixture::DragResult Drag(const std::vector<std::wstring>& paths)
    {
        // A failed wait is only recorded, and the drag still runs, so the emulator's output from
        // the failed case stays available.
        EXPECT_TRUE(WaitEmulatorSays("pointer is on the peer")) << EmulatorOutput();
        IDataObject* data = Fixture::CreateFileDataObject(paths);
        EXPECT_NE(data, nullptr);
        // With no data object there is nothing to drag. The default DragResult lets a caller's
        // checks on started or hr fail instead of crashing.
        if (data == nullptr) {
            return Fixture::DragResult();
        }
        Fixture::DragResult result = DragOntoDropWindow(data);
        data->Release();
        return result;
    }

    // Checks each expected file for presence, size and byte equality, then checks that receiveDir
    // holds exactly those names, so a leftover folder entry or extra file fails. An ASSERT here
    // returns from this helper only, which skips the name comparison.
    void ExpectReceivedExactly(const std::vector<SourceFile>& files)
    {
        std::vector<std::wstring> expected;
        for (const SourceFile& file : files) {
            expected.push_back(file.name);
            bool ok = false;
            const std::string received = ReadWholeFile(receiveDir + L"\\" + file.name, &ok);
            ASSERT_TRUE(ok) << "missing at the peer: " << std::string(file.name.begin(), file.name.end());
            const std::string sent = ReadWholeFile(sourceDir + L"\\" + file.name);
            EXPECT_EQ(received.size(), file.size);
            EXPECT_TRUE(received == sent) << "content differs";
        }
        std::vector<std::wstring> got = ReceivedNames();
        // Both lists are sorted before comparing, so the order of ReceivedNames does not matter.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }

    std::vector<std::wstring> MakeFiles(const std::vector<SourceFile>& files)
    {
        std::vector<std::wstring> paths;
        // The seed rises by one per file (1, 2, 3 for three files). Contents delivered under the
        // wrong name would then differ even if two sizes matched.
        unsigned seed = 1;
        for (const SourceFile& file : files) {
            paths.push_back(WriteFile(file.name, PatternBytes(file.size, seed++)));
        }
        return paths;
    }
};

TEST_F(FileDragTest, ThreeFilesArriveWholeAtTheTablet)
{
    // The names include a space and non-ASCII characters, and the three sizes all differ.
    const std::vector<SourceFile> files = {
        {L"notes.txt", 1000},
        {L"photo 01.jpg", 300001},
        {L"Gr\u00fc\u00dfe \u4e16\u754c.bin", 1500007},
    };
    const std::vector<std::wstring> paths = MakeFiles(files);
    StartPeerAndModule(true, L"--scenario files --expect-files 3 --receive-dir \"" + receiveDir + L"\"");

    const Fixture::DragResult drag = Drag(paths);
    EXPECT_TRUE(drag.started);
    EXPECT_EQ(drag.hr, DRAGDROP_S_DROP);
    ASSERT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    ExpectReceivedExactly(files);
    // Tablet ids: the announcement and the names go out as the tablet's file notification.
    EXPECT_NE(EmulatorOutput().find("recv id=0x00690012"), std::string::npos);
    EXPECT_EQ(VisibleDialogCount(), 0);
}

TEST_F(FileDragTest, PhoneInstanceUsesThePhoneIdsAndTargets)
{
    const std::vector<SourceFile> files = {{L"a.txt", 4096}, {L"b.txt", 70000}};
    const std::vector<std::wstring> paths = MakeFiles(files);
    // Passing false starts the phone instance, where the tablet case above passes true.
    StartPeerAndModule(false, L"--scenario files --expect-files 2 --receive-dir \"" + receiveDir + L"\"");

    Drag(paths);
    ASSERT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    ExpectReceivedExactly(files);
    const std::string output = EmulatorOutput();
    // The phone host was asked for a heartbeat, and every file notification used the
    // phone id; the emulator fails on any tablet-family message.
    EXPECT_NE(output.find("recv id=0x00700007"), std::string::npos);
    EXPECT_NE(output.find("recv id=0x00690035"), std::string::npos);
    EXPECT_EQ(output.find("recv id=0x00690012"), std::string::npos);
}

TEST_F(FileDragTest, FolderAndUnopenableFileAreLeftOutAndReported)
{
    const std::vector<SourceFile> kept = {{L"kept.txt", 5000}, {L"kept too.log", 12345}};
    std::vector<std::wstring> paths = MakeFiles(kept);
    // The folder goes in at index 1, giving kept.txt, albums, kept too.log, then gone.txt. The
    // module must skip entries both in the middle and at the end of the list.
    paths.insert(paths.begin() + 1, MakeFolder(L"albums"));
    // Listed by the drag source but gone by the time the module opens it.
    const std::wstring gone = WriteFile(L"gone.txt", "short-lived");
    ASSERT_TRUE(DeleteFileW(gone.c_str()));
    paths.push_back(gone);
    // Only the two kept files are expected, since the folder and the deleted file must not be
    // sent.
    StartPeerAndModule(true, L"--scenario files --expect-files 2 --receive-dir \"" + receiveDir + L"\"");

    Drag(paths);
    ASSERT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    ExpectReceivedExactly(kept);
    // After the transfer: the folder dialog (first form) and the unreadable-files dialog.
    EXPECT_TRUE(WaitLog("DRAGDROP - folder, second form: 0", 8000));
    EXPECT_TRUE(WaitLog("DRAGDROP - failure type: 2"));
    EXPECT_TRUE(PumpUntil([&] { return VisibleDialogCount() == 2; }, 5000)) << VisibleDialogCount();
}

TEST_F(FileDragTest, FoldersOnlySendNothingAndShowTheFolderDialog)
{
    // The list holds folders only, so there is nothing to send and the emulator expects zero
    // files.
    const std::vector<std::wstring> paths = {MakeFolder(L"one"), MakeFolder(L"two")};
    StartPeerAndModule(true, L"--scenario files --expect-files 0 --receive-dir \"" + receiveDir + L"\"");

    Drag(paths);
    ASSERT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    EXPECT_TRUE(ReceivedNames().empty());
    // No "list end" in the emulator's output means no file list was sent to it at all.
    EXPECT_EQ(EmulatorOutput().find("list end"), std::string::npos);
    EXPECT_TRUE(WaitLog("DRAGDROP - folder, second form: 1"));
    EXPECT_TRUE(PumpUntil([&] { return VisibleDialogCount() == 1; }, 5000)) << VisibleDialogCount();
}

TEST_F(FileDragTest, BusyPeerShowsTheFileExistsDialog)
{
    const std::vector<std::wstring> paths = MakeFiles({{L"report.txt", 2048}});
    // With release status 2 the emulator answers the release as busy. The module must then send
    // nothing and report failure type 4.
    StartPeerAndModule(true, L"--scenario files --release-status 2 --receive-dir \"" + receiveDir + L"\"");

    const Fixture::DragResult drag = Drag(paths);
    // The module let go of the button, so the drag ended.
    EXPECT_TRUE(drag.started);
    ASSERT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    EXPECT_TRUE(ReceivedNames().empty());
    EXPECT_TRUE(WaitLog("DRAGDROP - failure type: 4"));
    EXPECT_TRUE(PumpUntil([&] { return VisibleDialogCount() == 1; }, 5000)) << VisibleDialogCount();
}

} // namespace
} // namespace E2e
