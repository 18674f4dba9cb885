// Drags from the peer onto the PC that end in a drop, end to end under Wine: the text and
// the files reach an application window, Escape and a release over the module's own window
// cancel, and a drop onto the desktop receives straight into its folder.
#include "PeerToPcFixture.h"

#include "service/DragDropService.h"

#include <shlobj.h>

#include <algorithm>

namespace E2e {
namespace {

// Returns the text after the last backslash or slash, so "C:\dir\b.txt" gives "b.txt". A path with
// no separator is returned whole.
std::wstring LeafOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The first conversion call only measures the output; the second writes into a buffer of that
// size. For empty text, or when the measurement fails, the length is 0 or below and the result is
// an empty string.
std::string Utf8(const std::wstring& text)
{
    std::string out;
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(length > 0 ? length : 0));
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr, nullptr);
    }
    return out;
}

class PeerDropTest : public PeerToPcTest {};

TEST_F(PeerDropTest, TextLandsInTheApplicationExactly)
{
    // The text mixes accented and CJK characters, CRLF, a tab and a character outside the BMP (a
    // surrogate pair). The round trip through UTF-8 and back must keep every one of them.
    const std::wstring text = L"From the tablet \u2014 gr\u00fc\u00dfe, \u4f60\u597d\r\nsecond line\twith a tab \U0001F600";
    const std::string utf8 = Utf8(text);
    const std::wstring textFile = sourceDir + L"\\text.txt";
    // The text goes to disk as UTF-8, and the emulator reads it back through --text-file.
    WriteFile(L"text.txt", utf8);
    ASSERT_NO_FATAL_FAILURE(ShowTarget());
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, L"--scenario p2p-text --text-file \"" + textFile + L"\""));

    WhenDragging([this] { DropOnTarget(); });
    ASSERT_TRUE(WaitDragOutEnded(20000));
    ASSERT_TRUE(target.WaitDropped(2000));
    const Fixture::DropRecord record = target.Record();
    EXPECT_TRUE(record.hasText);
    EXPECT_EQ(record.text, text);
    EXPECT_EQ(record.effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // A text drop ends the peer's drag with release result 0.
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    EXPECT_EQ(VisibleDialogCount(), 0);
}

// The parameter selects the instance: true runs as the tablet, false as the phone. It is passed
// straight to StartPeerAndModule.
class PeerFilesToApplication : public PeerToPcTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PeerFilesToApplication, ThreeFilesReachTheApplicationAsTheReceivedPaths)
{
    const bool pad = GetParam();
    const std::vector<PeerFileSpec> files = {
        {L"notes.txt", 1000},
        {L"photo 01.jpg", 300001},
        {L"Gr\u00fc\u00dfe \u4e16\u754c.bin", 1500007},
    };
    MakePeerFiles(files);
    ASSERT_NO_FATAL_FAILURE(ShowTarget());
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(pad, FileArgs(L"p2p-files")));
    // A trailing backslash is dropped so that cache + "\\" + leaf below has exactly one separator.
    std::wstring cache = CacheDir();
    ASSERT_FALSE(cache.empty());
    if (cache.back() == L'\\') {
        cache.pop_back();
    }

    WhenDragging([this] { DropOnTarget(); });
    ASSERT_TRUE(WaitDragOutEnded(25000)) << EmulatorOutput();
    ASSERT_TRUE(target.WaitDropped(2000)) << EmulatorOutput();
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();

    const Fixture::DropRecord record = target.Record();
    ASSERT_TRUE(record.hasFiles);
    ASSERT_EQ(record.paths.size(), files.size());
    std::vector<std::wstring> leaves;
    for (size_t i = 0; i < record.paths.size(); ++i) {
        // The application gets the received copies in the cache, not the peer's originals.
        EXPECT_EQ(record.paths[i], cache + L"\\" + LeafOf(record.paths[i]));
        EXPECT_TRUE(record.readable[i]);
        EXPECT_TRUE(record.contents[i] == ReadWholeFile(sourceDir + L"\\" + LeafOf(record.paths[i])))
            << "content differs: " << Utf8(record.paths[i]);
        leaves.push_back(LeafOf(record.paths[i]));
    }
    // Both the received leaves and the expected names are sorted, so the order of the dropped
    // paths does not matter.
    std::sort(leaves.begin(), leaves.end());
    std::vector<std::wstring> expected;
    for (const PeerFileSpec& file : files) {
        expected.push_back(file.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(leaves, expected);
    // Nothing else in the cache: no partial file left behind.
    EXPECT_EQ(FilesIn(cache), expected);
    const std::string output = EmulatorOutput();
    // Each instance has its own file-notification id. The tablet's id is expected when pad is
    // true, the phone's otherwise.
    EXPECT_NE(output.find(pad ? "recv id=0x00690016" : "recv id=0x00690037"), std::string::npos);
    EXPECT_EQ(VisibleDialogCount(), 0);
}

// The name generator turns the parameter into the suffixes Tablet and Phone.
INSTANTIATE_TEST_SUITE_P(TabletAndPhone, PeerFilesToApplication, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tablet" : "Phone"; });

TEST_F(PeerDropTest, EscapeCancelsTheDragAndThePeerIsTold)
{
    MakePeerFiles({{L"a.txt", 5000}});
    ASSERT_NO_FATAL_FAILURE(ShowTarget());
    // The peer must hear release result 0 and never be asked for the files.
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, FileArgs(L"p2p-files") + L" --expect-release 0"));
    const std::wstring cache = CacheDir();

    WhenDragging([this] { PressEscapeOverTarget(); });
    ASSERT_TRUE(WaitDragOutEnded(20000));
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    EXPECT_FALSE(target.Record().dropped);
    // An empty cache shows the files were never requested from the peer.
    EXPECT_TRUE(FilesIn(cache).empty());
    EXPECT_TRUE(WaitLog("DRAGDROP - cancel dragdrop due to EscapePressed"));
}

TEST_F(PeerDropTest, ReleaseOverTheDropWindowCancelsWithoutAskingForFiles)
{
    MakePeerFiles({{L"a.txt", 5000}});
    ASSERT_NO_FATAL_FAILURE(ShowTarget());
    // With --expect-release -1 the emulator requires release result -1 for a release over the
    // module's own window.
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, FileArgs(L"p2p-files") + L" --expect-release -1"));
    const std::wstring cache = CacheDir();

    WhenDragging([this] { ReleaseOverDropWindow(); });
    ASSERT_TRUE(WaitDragOutEnded(20000));
    EXPECT_TRUE(releasedOverDropWindow);
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    EXPECT_FALSE(target.Record().dropped);
    EXPECT_TRUE(FilesIn(cache).empty());
    EXPECT_EQ(VisibleDialogCount(), 0);
}

// Removes the files this test put on the desktop, whatever happened.
struct DesktopFiles {
    // folder is the directory scanned; only names starting with prefix are deleted from it.
    std::wstring folder;
    std::wstring prefix;
    ~DesktopFiles()
    {
        for (const std::wstring& name : FilesIn(folder)) {
            // This compare is a prefix test; any other desktop file is left alone.
            if (name.compare(0, prefix.size(), prefix) == 0) {
                DeleteFileW((folder + L"\\" + name).c_str());
            }
        }
    }
};

TEST_F(PeerDropTest, DropOntoTheDesktopReceivesIntoItsFolderWithoutBlockingOrOverwriting)
{
    wchar_t desktop[MAX_PATH] = {};
    // The case is skipped when the desktop folder cannot be found or is not a directory.
    const bool found = SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOP, FALSE);
    const DWORD attributes = found ? GetFileAttributesW(desktop) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        GTEST_SKIP() << "this Wine prefix has no desktop folder";
    }
    // The process id goes into the prefix, so files made by different test processes never share
    // names. The trailing space separates the prefix from the file's own name.
    const std::wstring prefix = L"bd-e2e-" + std::to_wstring(GetCurrentProcessId()) + L" ";
    // cleanup is built before any file is created. Its destructor therefore runs on every exit
    // from the case, including a failed ASSERT.
    DesktopFiles cleanup{desktop, prefix};
    const std::wstring report = prefix + L"report.txt";
    const std::wstring photo = prefix + L"photo.jpg";
    const std::string mine = "already on the desktop; never overwritten";
    {
        // CREATE_NEW fails if the file already exists, and the ASSERT below then stops the case.
        // The pre-existing copy is always the one written here.
        HANDLE file = CreateFileW((std::wstring(desktop) + L"\\" + report).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, mine.data(), static_cast<DWORD>(mine.size()), &written, nullptr);
        CloseHandle(file);
    }
    // report has the same name as the file already on the desktop, which forces the module to
    // choose a new name for it.
    MakePeerFiles({{report, 70001}, {photo, 900000}});
    ASSERT_NO_FATAL_FAILURE(ShowTarget(Fixture::TargetShape::DesktopView));
    // The peer holds its files back a while: a drop into a folder must not wait for them.
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, FileArgs(L"p2p-files") + L" --send-delay-ms 2500"));

    WhenDragging([this] { DropOnTarget(); });
    ASSERT_TRUE(WaitDragOutEnded(8000)) << EmulatorOutput();
    // The drag must end within 2000 ms of release, while the peer holds its files back for 2500
    // ms.
    EXPECT_LT(GetTickCount64() - releasedAt, 2000u);
    EXPECT_EQ(EmulatorOutput().find("emulator: authenticated"), std::string::npos) << "the drop waited for the files";
    // OLE saw a cancel: the files go into the folder, not through the drop.
    EXPECT_FALSE(target.Record().dropped);

    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    const std::wstring folder = desktop;
    // On a name clash, " (2)" is inserted before the extension.
    const std::wstring renamed = prefix + L"report (2).txt";
    // At least three matching files are expected: the original report, the renamed copy and the
    // photo.
    EXPECT_TRUE(PumpUntil([&] { return FilesIn(folder).size() >= 3; }, 5000));
    EXPECT_EQ(ReadWholeFile(folder + L"\\" + report), mine);
    EXPECT_TRUE(ReadWholeFile(folder + L"\\" + renamed) == ReadWholeFile(sourceDir + L"\\" + report));
    EXPECT_TRUE(ReadWholeFile(folder + L"\\" + photo) == ReadWholeFile(sourceDir + L"\\" + photo));
    std::vector<std::wstring> ours;
    for (const std::wstring& name : FilesIn(folder)) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            ours.push_back(name);
        }
    }
    // The expected list is in ascending code-unit order. A space (0x20) comes before '.' (0x2E),
    // so "report (2).txt" sorts before "report.txt".
    EXPECT_EQ(ours, (std::vector<std::wstring>{photo, renamed, report}));
}

} // namespace
} // namespace E2e
