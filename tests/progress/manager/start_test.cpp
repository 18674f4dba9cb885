// Starting the progress program: the path limit, the publisher check before the start,
// and that the file checked is the file started.
#include "ProgressFixture.h"
#include "SignedFixtures.h"

#include "support/LogCapture.h"

#include "progress/FileDragDlgMgr.h"

namespace {

// This is the level-4 line expected when the full program path reaches 260 characters, the
// MAX_PATH limit.
const wchar_t* const PathTooLong = L"[Screnix][FileDragDlgMgrExt]DRAGDROP - VerifyDigitalSignature, make path buffer "
                                   L"failed, pathLength>= MAX_PATH(FileDragDlgMgr::DragFileStart)";
// This is the level-4 line expected when a path that fits fails the publisher check.
const wchar_t* const NotTrusted =
    L"[Screnix][FileDragDlgMgrExt]DRAGDROP - VerifyDigitalSignature failed(FileDragDlgMgr::DragFileStart)";

} // namespace

using ProgressStart = ProgressFixture;

TEST_F(ProgressStart, AProgramPathOf260CharactersOrMoreIsRefused)
{
    struct Row {
        size_t pathLength;
        bool refusedForLength;
    };
    const std::wstring leaf = L"\\DragFileProgress.exe";
    // The rows straddle the limit: 259 characters fits, while 260, 261 and 300 are refused.
    for (const Row& row : {Row{259, false}, Row{260, true}, Row{261, true}, Row{300, true}}) {
        SCOPED_TRACE(row.pathLength);
        const std::wstring longFolder = L"C:\\" + std::wstring(row.pathLength - 3 - leaf.size(), L'a');
        ASSERT_EQ((longFolder + leaf).size(), row.pathLength);
        FileDragDlgMgr::SetProgramFolder(longFolder);
        LogCapture log;
        FileDragDlgMgr::DragFileStart(0);
        EXPECT_EQ(log.Has(4, PathTooLong), row.refusedForLength);
        // A path that fits goes on to the check, which a missing file fails.
        EXPECT_EQ(log.Has(4, NotTrusted), !row.refusedForLength);
    }
    // No length in the table led to a start, whether it was refused for length or failed the
    // check.
    EXPECT_TRUE(startLog->Snapshot().empty());
}

TEST_F(ProgressStart, AProgramWithoutTheExpectedPublishersSignatureIsNotStarted)
{
    REQUIRE_SIGNED_FIXTURES();
    for (const wchar_t* variant : {L"unsigned", L"tampered", L"other", L"lowercase", L"missing"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(variant)));
        // Each variant replaces the program in the fixture's folder, and the missing variant only
        // deletes it.
        ASSERT_TRUE(PlaceProgramVariant(folder, variant));
        LogCapture log;
        FileDragDlgMgr::DragFileStart(0);
        EXPECT_TRUE(log.Has(4, NotTrusted));
        EXPECT_FALSE(log.Contains(L"DRAGDROP - start DragFileProgress.exe"));
        // The start log stays empty for every variant, so a failed check never reaches the
        // starter.
        EXPECT_TRUE(startLog->Snapshot().empty());
    }
}

TEST_F(ProgressStart, TheCheckedFileIsTheFileStarted)
{
    REQUIRE_SIGNED_FIXTURES();
    InstallProgram(L"device");
    // The kind passed here must reappear as the second word of the recorded command line.
    FileDragDlgMgr::DragFileStart(2);
    const auto starts = startLog->Snapshot();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].first, folder + L"\\DragFileProgress.exe");
    EXPECT_EQ(starts[0].second, L"DragFileProgress.exe 2 DragFilePrecent");
}

// The test is parameterised by fixture variant name, one for each accepted publisher.
class SignedProgramStart : public ProgressFixture, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(SignedProgramStart, AProgramSignedByAnExpectedPublisherIsStartedInProgressMode)
{
    REQUIRE_SIGNED_FIXTURES();
    // This is a real start, so success is judged by the program's own start note and window, each
    // given time to appear.
    UseRealStarts();
    InstallProgram(GetParam());
    LogCapture log;
    FileDragDlgMgr::DragFileStart(0);

    EXPECT_FALSE(log.Has(4, NotTrusted));
    EXPECT_TRUE(log.Has(3, L"[Screnix][FileDragDlgMgrExt]rootPath:" + folder + L"\\DragFileProgress.exe cmdstr:"
                               L"DragFileProgress.exe 0 DragFilePrecent(FileDragDlgMgr::StartDragProgress)"));
    const std::string note = WaitStartNote(15000);
    ASSERT_FALSE(note.empty()) << "the program did not start";
    EXPECT_TRUE(note.ends_with("DragFileProgress.exe 0 DragFilePrecent")) << note;
    EXPECT_TRUE(FileDragDlgMgr::WaitProgressWindow(0));
}

// The name generator turns the two variants into readable test-name suffixes.
INSTANTIATE_TEST_SUITE_P(Publishers, SignedProgramStart, ::testing::Values(L"device", L"technologies"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             return std::wstring(info.param) == L"device" ? std::string("Device")
                                                                          : std::string("Technologies");
                         });
