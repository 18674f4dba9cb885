// Temporaries of a receive whose host was killed: the journal names them, and the next
// engine to start removes them, but only files that are still ours.
#include "FileIo.h"
#include "PartJournal.h"
#include "TransferTestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

using namespace TransferTest;
using namespace TransferModule;

namespace {

constexpr const wchar_t* kChildDst = L"QXFT_TEST_CHILD_DST";
constexpr const wchar_t* kChildJournal = L"QXFT_TEST_CHILD_JOURNAL";

// Returns empty both when the variable is unset (n is 0) and when its value does not fit:
// GetEnvironmentVariableW then returns the size it needs, so n of 1024 or more also gives empty.
std::wstring Env(const wchar_t* name)
{
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

// A path whose attributes cannot be read, such as a missing file, counts as not hidden.
bool IsHidden(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_HIDDEN);
}

// Waits until folder holds exactly one entry and returns its name.
std::wstring WaitForOne(const std::wstring& folder, DWORD timeoutMs)
{
    // The folder is listed once even when timeoutMs is 0, so a zero timeout reads the folder
    // exactly once. An empty result means the folder never held exactly one entry in time.
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        const auto names = ListDir(folder);
        if (names.size() == 1) return names[0];
        if (GetTickCount64() > end) return {};
        Sleep(50);
    }
}

// The child: receives one file that never ends, until the parent kills the process.
void ReceiveUntilKilled(const std::wstring& dst, const std::wstring& journal)
{
    InstallSession(60000, 30000);
    TransferTuning::SetPartJournalFolder(journal);
    RecordingEngine engine;
    engine.Control(2, {dst});
    TransferPeer peer;
    ASSERT_EQ(OpenAndConnect(engine, peer), 0u);
    // The transfer announces 1 << 20 bytes (1048576) but only 65536 are sent, so the receive stays
    // mid-file with its temporary and journal entry in place.
    SendBegin(peer.Channel(), 1, 1 << 20, 65536);
    SendFileHeader(peer.Channel(), 1 << 20, "big.bin");
    SendData(peer.Channel(), 65536);
    peer.Channel()->Flush();
    // Blocks until killed, so no destructor or cleanup in the child runs, as when a host is
    // killed.
    Sleep(INFINITE);
}

TEST(TransferPartJournal, AReceiveKilledMidFileIsCleanedUpAtTheNextStart)
{
    // The child sees the variables set, so it runs the receive here and returns before any of the
    // parent's steps.
    if (!Env(kChildDst).empty()) {
        ReceiveUntilKilled(Env(kChildDst), Env(kChildJournal));
        return;
    }
    ScratchDir scratch;
    const std::wstring dst = scratch.Sub(L"dst");
    const std::wstring journal = scratch.Sub(L"journal");
    wchar_t exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The child is the same executable filtered to this one test; the wide string copies each
    // char, which holds for ASCII test names.
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());
    // The variables are set in this process just before CreateProcessW so the child inherits them
    // with the null environment block. They are cleared right after so the parent's later tests do
    // not take the child's path.
    SetEnvironmentVariableW(kChildDst, dst.c_str());
    SetEnvironmentVariableW(kChildJournal, journal.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    // Read before the SetEnvironmentVariableW calls, which could overwrite the last error.
    const DWORD startError = started ? 0 : GetLastError();
    SetEnvironmentVariableW(kChildDst, nullptr);
    SetEnvironmentVariableW(kChildJournal, nullptr);
    ASSERT_TRUE(started) << "cannot start the child (error " << startError << ")";
    // The temporary appears first, and only then the journal entry; killing before both exist
    // would test nothing.
    const std::wstring part = WaitForOne(dst, 30000);
    const std::wstring entry = WaitForOne(journal, 5000);
    TerminateProcess(pi.hProcess, 9);
    // Waits for the process to be gone so its handles on the temporary are closed before the sweep
    // tries to remove it.
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    // The kill left the hidden temporary and its entry behind.
    ASSERT_TRUE(IsPartFileName(part)) << std::string(part.begin(), part.end());
    EXPECT_TRUE(IsHidden(dst + L"\\" + part));
    ASSERT_FALSE(entry.empty());

    // Constructing and destroying an engine while the journal folder is set runs the sweep. The
    // folder is reset afterwards so later engines in this process do not use it.
    TransferTuning::SetPartJournalFolder(journal);
    { RecordingEngine nextStart; }
    TransferTuning::SetPartJournalFolder({});
    EXPECT_TRUE(ListDir(dst).empty());
    EXPECT_TRUE(ListDir(journal).empty());
}

// ---- what an abandoned entry may remove ----

// An entry as a killed receive leaves it: the temporary's full path in UTF-16.
void LeaveEntry(const std::wstring& journal, const std::wstring& name, const std::wstring& partPath)
{
    // CREATE_NEW fails if the entry already exists. The path is written with no terminator: a
    // 40-character path makes an 80-byte entry.
    HANDLE h = CreateFileW((journal + L"\\" + name + L".entry").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, partPath.data(), static_cast<DWORD>(partPath.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
}

// How the named path is left before the sweep runs.
enum class Left { OurTemporary, NotHidden, OtherName, Folder, Missing };
struct LeftCase {
    const char* what;
    Left left;
    const wchar_t* leaf;
    // Whether the sweep should delete the path; only the OurTemporary row sets it.
    bool removed;
};
// Lets gtest show a case by its name in failure messages.
void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.what; }

class TransferPartSweep : public ::testing::TestWithParam<LeftCase> {};

TEST_P(TransferPartSweep, RemovesOnlyOurHiddenTemporaries)
{
    ScratchDir scratch;
    const std::wstring folder = scratch.Sub(L"user");
    const std::wstring journal = scratch.Sub(L"journal");
    const std::wstring path = folder + L"\\" + GetParam().leaf;
    switch (GetParam().left) {
    case Left::OurTemporary:
    case Left::OtherName:
    case Left::NotHidden:
        // OurTemporary and OtherName are hidden and NotHidden is not, so each case differs from
        // ours in only the name or only the attribute.
        WriteText(path, "a user's bytes or a partial file");
        if (GetParam().left != Left::NotHidden) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
        break;
    case Left::Folder:
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
        break;
    case Left::Missing:
        break;
    }
    // The entry's file name is fixed; what differs between cases is the path written inside it.
    LeaveEntry(journal, L"0123456789abcdef", path);

    TransferTuning::SetPartJournalFolder(journal);
    { RecordingEngine nextStart; }
    TransferTuning::SetPartJournalFolder({});

    // A Missing path is absent whatever the sweep does; in every other case it stays exactly when
    // removed is false.
    const bool present = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(present, GetParam().left != Left::Missing && !GetParam().removed);
    // The entry goes in every case: it names nothing we may still remove.
    EXPECT_TRUE(ListDir(journal).empty());
}

// Only ".qxft-" followed by 16 lowercase hex digits, then ".part", on a hidden file, is expected
// to go: "00112233445566FF" with uppercase or "0011" with 4 digits is left.
INSTANTIATE_TEST_SUITE_P(
    Table, TransferPartSweep,
    ::testing::Values(LeftCase{"OurTemporary", Left::OurTemporary, L".qxft-00112233445566ff.part", true},
                      LeftCase{"NotHidden", Left::NotHidden, L".qxft-00112233445566ff.part", false},
                      LeftCase{"OtherName", Left::OtherName, L"report.docx", false},
                      LeftCase{"UpperCaseHex", Left::OtherName, L".qxft-00112233445566FF.part", false},
                      LeftCase{"ShortHex", Left::OtherName, L".qxft-0011.part", false},
                      LeftCase{"Folder", Left::Folder, L".qxft-00112233445566ff.part", false},
                      LeftCase{"Missing", Left::Missing, L".qxft-00112233445566ff.part", false}),
    [](const auto& info) { return std::string(info.param.what); });

// The journal entry exists for as long as the PartFile is open and uncommitted. Commit removes it,
// and so does dropping the PartFile without a Commit, which also removes the temporary.
TEST(TransferPartSweep, LeavesATemporaryThatIsStillBeingWritten)
{
    ScratchDir scratch;
    const std::wstring folder = scratch.Sub(L"user");
    const std::wstring journal = scratch.Sub(L"journal");
    TransferTuning::SetPartJournalFolder(journal);
    {
        PartFile part;
        ASSERT_EQ(part.Create(folder), 0u);
        // Recorded while it exists.
        ASSERT_EQ(ListDir(journal).size(), 1u);
        // A zero timeout makes this a single listing.
        const std::wstring leaf = WaitForOne(folder, 0);
        ASSERT_TRUE(IsPartFileName(leaf));
        // Another engine starting now must not touch it.
        { RecordingEngine otherInstance; }
        EXPECT_EQ(ListDir(folder), std::vector<std::wstring>{leaf});
        EXPECT_EQ(ListDir(journal).size(), 1u);
        ASSERT_EQ(part.Write("abc", 3), 0u);
        std::wstring finalPath;
        ASSERT_EQ(part.Commit(folder, L"done.txt", &finalPath), 0u);
        // Renamed: no longer in the journal.
        EXPECT_TRUE(ListDir(journal).empty());
    }
    {
        PartFile discarded;
        ASSERT_EQ(discarded.Create(folder), 0u);
        EXPECT_EQ(ListDir(journal).size(), 1u);
    }
    TransferTuning::SetPartJournalFolder({});
    EXPECT_TRUE(ListDir(journal).empty());
    EXPECT_EQ(ListDir(folder), std::vector<std::wstring>{L"done.txt"});
}

} // namespace
