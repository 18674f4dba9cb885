// A really full disk: the receive folder lies on a small filesystem (scripts/test mounts one
// and maps it to a drive letter, named by BASICDRAG_SMALL_DISK) that another program fills
// while the peer's files arrive. The engine's write fails, the failure is shown, the peer
// is told, nothing partial stays and the file already complete is kept.
#include "FaultChecks.h"
#include "PeerToPcFixture.h"

#include "ProgressWindowReader.h"
#include "service/DragDropService.h"

#include <atomic>
#include <string>

namespace E2e {
namespace {

std::wstring SmallDisk()
{
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"BASICDRAG_SMALL_DISK", value, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::wstring();
    }
    std::wstring folder = value;
    if (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? folder : std::wstring();
}

// Writes into `path` until the disk refuses; true when it ended on a full disk.
bool FillDisk(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::string block(64 * 1024, 'x');
    DWORD error = 0;
    for (;;) {
        DWORD written = 0;
        if (!WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) {
            error = GetLastError();
            break;
        }
        if (written < block.size()) {
            error = ERROR_DISK_FULL;
            break;
        }
    }
    CloseHandle(file);
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

class FullDiskTest : public PeerToPcTest {
protected:
    void TearDown() override
    {
        progtest::EndProgramOf(progtest::FindProgressWindow(L"DragProgressPad"));
        PeerToPcTest::TearDown();
        if (!filler.empty()) {
            DeleteFileW(filler.c_str());
        }
        if (!folder.empty()) {
            for (const std::wstring& name : FilesIn(folder)) {
                SetFileAttributesW((folder + L"\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW((folder + L"\\" + name).c_str());
            }
            RemoveDirectoryW(folder.c_str());
        }
    }

    std::wstring folder;
    std::wstring filler;
};

TEST_F(FullDiskTest, DiskFillingDuringAReceiveEndsItCleanly)
{
    const std::wstring disk = SmallDisk();
    if (disk.empty()) {
        GTEST_SKIP() << "no size-limited filesystem mapped (BASICDRAG_SMALL_DISK unset or missing): "
                        "scripts/test mounts one when it runs as root and the machine allows a mount";
    }
    const std::wstring tag = std::to_wstring(GetCurrentProcessId());
    folder = disk + L"\\receive-" + tag;
    filler = disk + L"\\filler-" + tag + L".bin";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));

    // Both files fit when the PC checks the free space; the disk fills afterwards.
    MakePeerFiles({{L"a first.txt", 50000}, {L"b second.bin", 6u << 20}});
    ASSERT_NO_FATAL_FAILURE(ShowTarget());
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, FileArgs(L"p2p-files") + L" --send-pace-ms 40 --timeout-ms 60000"));
    std::shared_ptr<DragDropService> service;
    ASSERT_TRUE(PumpUntil([&] { return (service = DragDropService::GetInstance()) != nullptr; }, 5000));
    {
        // A drop onto an application receives into the service's cache folder: put it on
        // the small disk.
        std::lock_guard<std::mutex> guard(service->dataLock);
        service->cacheDir = folder;
    }

    std::atomic<bool> filled{false};
    WhenDragging([&] {
        DropOnTarget();
        if (PollUntil([&] { return Contains(FilesIn(folder), L"a first.txt") && !PartFilesIn(folder).empty(); },
                      20000)) {
            filled = FillDisk(filler);
        }
    });
    ASSERT_TRUE(WaitDragOutEnded(60000)) << EmulatorOutput();
    ASSERT_TRUE(filled) << "the disk was not filled during the transfer\n" << EmulatorOutput();

    // The engine's disk-full error (ERROR_DISK_FULL, 112) ends the receive.
    EXPECT_TRUE(WaitLog("BasicModeFileTranErrorCb, errorCode 112")) << NewLog();
    HWND window = progtest::WaitForProgressWindow(L"DragProgressPad", 10000);
    ASSERT_NE(window, nullptr) << "the user was not told";
    const progtest::Report report = progtest::ReadUntil(
        window,
        [](const progtest::Report& r) {
            const std::wstring state = progtest::Value(r, L"state");
            return state == L"nospace" || state == L"failed";
        },
        10000);
    EXPECT_EQ(progtest::Value(report, L"state"), L"nospace");
    // The peer is told (the exception message of a tablet).
    EXPECT_TRUE(WaitEmulatorSays("recv id=0x00690011", 10000)) << EmulatorOutput();
    EXPECT_TRUE(PartFilesIn(folder).empty()) << "a partial file was left on the full disk";
    EXPECT_FALSE(Contains(FilesIn(folder), L"b second.bin"));
    EXPECT_TRUE(ReadWholeFile(folder + L"\\a first.txt") == ReadWholeFile(sourceDir + L"\\a first.txt"));
}

} // namespace
} // namespace E2e
