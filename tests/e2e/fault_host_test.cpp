// The host process is killed while a drop onto the desktop receives into the user's folder:
// it cannot delete its hidden temporary then. At the host's next start, once its engine
// exists, no hidden partial file is left in that folder.
#include "FaultChecks.h"
#include "PeerToPcFixture.h"

#include "ProgressWindowReader.h"

#include <shlobj.h>

#include <atomic>
#include <string>

namespace E2e {
namespace {

class HostKilledTest : public PeerToPcTest {
protected:
    void TearDown() override
    {
        // The host started the progress program for the large receive; it outlives the host.
        progtest::EndProgramOf(progtest::FindProgressWindow(L"DragProgressPad"));
        host.reset();
        PeerToPcTest::TearDown();
        for (const std::wstring& name : FilesIn(desktop)) {
            if (name.compare(0, prefix.size(), prefix) == 0) {
                DeleteFileW((desktop + L"\\" + name).c_str());
            }
        }
        if (HasFailure()) {
            std::printf("--- host output ---\n%s", hostOutput.c_str());
        }
    }

    void StartHost()
    {
        host = std::make_unique<ChildProcess>();
        ASSERT_TRUE(host->Start(L"\"" + ProgramFolder() + L"host.exe\" 112 1"));
    }

    std::unique_ptr<ChildProcess> host;
    std::string hostOutput;
    std::wstring desktop;
    std::wstring prefix;
};

TEST_F(HostKilledTest, NextStartLeavesNoHiddenPartialFile)
{
    wchar_t path[MAX_PATH] = {};
    const bool found = SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOP, FALSE);
    const DWORD attributes = found ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        GTEST_SKIP() << "this Wine prefix has no desktop folder";
    }
    desktop = path;
    // Under Wine the desktop may be the user's home, shared with other prefixes: only the
    // temporaries that appear during this test are ours.
    const std::vector<std::wstring> before = PartFilesIn(desktop);
    auto ours = [&] {
        std::vector<std::wstring> fresh;
        for (const std::wstring& name : PartFilesIn(desktop)) {
            if (!Contains(before, name)) {
                fresh.push_back(name);
            }
        }
        return fresh;
    };
    prefix = L"bd-host-" + std::to_wstring(GetCurrentProcessId()) + L" ";
    MakePeerFiles({{prefix + L"a.txt", 30000}, {prefix + L"b.bin", 6u << 20}});
    ASSERT_NO_FATAL_FAILURE(ShowTarget(Fixture::TargetShape::DesktopView));
    // The module runs in the host process; this process plays the user and the desktop.
    ASSERT_NO_FATAL_FAILURE(StartPeer(true, FileArgs(L"p2p-files") + L" --send-pace-ms 60 --timeout-ms 60000"));
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ASSERT_TRUE(WaitEmulatorSays("list start with its shadow", 20000)) << EmulatorOutput();
    // The host's drag loop runs right after the list start.
    Sleep(1200);
    std::atomic<bool> dropped{false};
    std::thread hand([&] {
        DropOnTarget();
        dropped = true;
    });
    const bool partSeen = PumpUntil(
        [&] { return Contains(FilesIn(desktop), prefix + L"a.txt") && !ours().empty(); }, 30000);
    hand.join();
    host->Kill();
    hostOutput = host->Output();
    ASSERT_TRUE(partSeen) << "the receive never reached the second file\n" << EmulatorOutput();
    KillEmulator();
    // What a killed host leaves: its hidden temporary.
    const std::vector<std::wstring> left = ours();
    ASSERT_FALSE(left.empty());

    // The next start of the host, with a peer that opens the channel (the engine comes with it).
    ASSERT_NO_FATAL_FAILURE(StartPeer(true, L"--scenario handshake"));
    ASSERT_NO_FATAL_FAILURE(StartHost());
    EXPECT_EQ(WaitEmulatorExit(30000), 0u) << EmulatorOutput();
    EXPECT_TRUE(PumpUntil(
        [&] {
            for (const std::wstring& name : PartFilesIn(desktop)) {
                if (Contains(left, name)) {
                    return false;
                }
            }
            return true;
        },
        5000))
        << "a hidden partial file was left";
    EXPECT_TRUE(ReadWholeFile(desktop + L"\\" + prefix + L"a.txt") == ReadWholeFile(sourceDir + L"\\" + prefix + L"a.txt"))
        << "the complete file was not kept";
    host->Kill();
}

} // namespace
} // namespace E2e
