// The notices to a running program (start, failure, no space, drag ended), which window
// each kind looks for, and the failure-mode start when no window is there: only of a
// program that passes the publisher check, else the module's own result dialog.
#include "ProgressFixture.h"
#include "SignedFixtures.h"

#include "progress/dialog/DialogTestSupport.h"
#include "support/LogCapture.h"

#include "progress/FileDragDlgMgr.h"
#include "messages/MessageIds.h"

#include <functional>
#include <memory>
#include <thread>

using namespace dialog_test;

namespace {

// Zero maps to the phone window's title and any non-zero kind maps to the pad one, so kind 2 looks
// for the same window as kind 1.
const wchar_t* TitleFor(uint32_t isPad)
{
    return isPad != 0 ? L"DragProgressPad" : L"DragProgressPhone";
}

} // namespace

using ProgressNotices = ProgressFixture;

// Each notice is tried with kinds 0, 1 and 2. Because a window with the matching title exists
// before each call, the manager must deliver to it and never start the program.
TEST_F(ProgressNotices, ARunningProgramIsToldAndNothingIsStarted)
{
    // Each row holds a label for the trace, the manager call that takes the kind, and the message
    // id the window must then receive.
    struct Row {
        const char* name;
        std::function<void(uint32_t)> call;
        int32_t msgId;
    };
    // The manager's members convert to std::function<void(uint32_t)>, so each must be callable
    // with just the kind.
    const Row rows[] = {
        {"start", &FileDragDlgMgr::DragFileStart, Msg::MSG_PROGRESS_START},
        {"failure", &FileDragDlgMgr::DragFileFail, Msg::MSG_PROGRESS_FAIL},
        {"no space", &FileDragDlgMgr::DragFileNoSpace, Msg::MSG_PROGRESS_NO_SPACE},
        {"drag ended", &FileDragDlgMgr::DragFileDragEnded, Msg::MSG_PROGRESS_DRAG_ENDED},
    };
    // WaitReceived returns every message received so far, not only new ones. The count therefore
    // grows by one per call: 1 through 12 over the four rows times three kinds, and back() is
    // always the latest.
    size_t expected = 0;
    for (const Row& row : rows) {
        for (uint32_t isPad : {0u, 1u, 2u}) {
            SCOPED_TRACE(std::string(row.name) + " isPad " + std::to_string(isPad));
            ProgressWindow window(TitleFor(isPad));
            ASSERT_NE(window.Get(), nullptr);
            row.call(isPad);
            // Pre-incrementing asks for this call's message on top of the earlier ones, waiting up
            // to 5000 ms.
            const std::vector<Received> got = WaitReceived(++expected, 5000);
            ASSERT_EQ(got.size(), expected);
            EXPECT_EQ(got.back().msgId, row.msgId);
            // The body is the kind in decimal plus a newline, so kind 2 gives "2\n". The flag is
            // false here, while the progress reports the queue tests read carry it set.
            EXPECT_EQ(got.back().body, std::to_string(isPad) + "\n");
            EXPECT_FALSE(got.back().flag);
        }
    }
    // A single check after all 12 calls shows that no notice fell back to a start.
    EXPECT_TRUE(startLog->Snapshot().empty());
}

TEST_F(ProgressNotices, AFailureWithoutAWindowStartsTheCheckedProgramInFailureMode)
{
    REQUIRE_SIGNED_FIXTURES();
    PrepareUiThread();
    InstallProgram(L"device");
    // A tablet's program window is the "Pad" one, whatever non-zero value the kind has:
    // a phone window does not count.
    ProgressWindow phone(TitleFor(0));
    // The capture starts before the call so it holds the manager's lines; the start lines are
    // expected at level 3.
    LogCapture log;
    // Kind 2 finds only a phone window, so the manager starts the program with the kind and the
    // failure mode on its command line.
    FileDragDlgMgr::DragFileFail(2);

    const auto starts = startLog->Snapshot();
    ASSERT_EQ(starts.size(), 1u);
    // The started path is the installed program in the fixture's folder, and its command line
    // echoes kind 2.
    EXPECT_EQ(starts[0].first, folder + L"\\DragFileProgress.exe");
    EXPECT_EQ(starts[0].second, L"DragFileProgress.exe 2 DragFileFail");
    EXPECT_TRUE(log.Has(3, L"[Screnix][FileDragDlgMgrExt]DRAGDROP - start DragFileProgress.exe"
                           L"(FileDragDlgMgr::StartDragProgress)"));
    EXPECT_TRUE(log.Has(3, L"[Screnix][FileDragDlgMgrExt]rootPath:" + folder + L"\\DragFileProgress.exe cmdstr:"
                               L"DragFileProgress.exe 2 DragFileFail(FileDragDlgMgr::StartDragProgress)"));
    // The 300 ms wait shows the phone window received no failure notice.
    EXPECT_TRUE(WaitReceived(1, 300).empty());
    // The program says it; the module's own dialog stays away.
    EXPECT_TRUE(DialogWindows().empty());
}

TEST_F(ProgressNotices, AFailureWithoutAWindowNeverStartsAnUncheckedProgramAndShowsTheResultDialog)
{
    REQUIRE_SIGNED_FIXTURES();
    // Each variant is one that fails the publisher check, including a file that is not there at
    // all.
    for (const wchar_t* variant : {L"unsigned", L"other", L"lowercase", L"tampered", L"missing"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(variant)));
        PrepareUiThread();
        ASSERT_TRUE(PlaceProgramVariant(folder, variant));
        LogCapture log;
        // The refused check is logged at level 4, and the module's result dialog replaces the
        // start.
        FileDragDlgMgr::DragFileFail(1);

        EXPECT_TRUE(startLog->Snapshot().empty());
        EXPECT_FALSE(log.Contains(L"DRAGDROP - start DragFileProgress.exe"));
        EXPECT_TRUE(log.Has(4, L"[Screnix][FileDragDlgMgrExt]DRAGDROP - VerifyDigitalSignature failed"
                               L"(FileDragDlgMgr::DragFileFail)"));
        // The user learns of the failure from the module's own dialog instead.
        FileDragDlg* dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(TextOf(dialog, L"drag_percent"), Localised(L"IDS_DRAGPROGRESS_TITLE_FAILED"));
        EXPECT_EQ(TextOf(dialog, L"drag_nospace"), Localised(L"IDS_DRAGPROGRESS_FAILED"));
        EXPECT_TRUE(Shown(dialog, L"drag_know"));
        EXPECT_EQ(DialogWindows().size(), 1u);
        CloseDialogs();
    }
    // Checked after all five variants: none of them armed the kind-1 ready event.
    EXPECT_FALSE(FileDragDlgMgr::SignalProgressReady(1)) << "no start armed a ready event";
}

TEST_F(ProgressNotices, AnUncheckedProgramBesideTheHostIsReallyNotStartedOnTheFailurePath)
{
    UseRealStarts();
    PrepareUiThread();
    InstallProgram(L"unsigned");
    FileDragDlgMgr::DragFileFail(1);

    ASSERT_NE(WaitForDialog(), nullptr);
    EXPECT_TRUE(WaitStartNote(3000).empty()) << "the unchecked program ran";
    EXPECT_FALSE(FileDragDlgMgr::WaitProgressWindow(1));
}

// A real start of a checked program is given 15 s to leave its note and show its pad window.
TEST_F(ProgressNotices, AFailureWithoutAWindowReallyStartsTheCheckedProgram)
{
    REQUIRE_SIGNED_FIXTURES();
    UseRealStarts();
    InstallProgram(L"technologies");
    FileDragDlgMgr::DragFileFail(1);

    const std::string note = WaitStartNote(15000);
    ASSERT_FALSE(note.empty()) << "the program did not start";
    EXPECT_TRUE(note.ends_with("DragFileProgress.exe 1 DragFileFail")) << note;
    EXPECT_TRUE(FileDragDlgMgr::WaitProgressWindow(1));
}

TEST_F(ProgressNotices, NoSpaceWithoutAWindowSendsNothingAndEndsTheReadyHandshake)
{
    REQUIRE_SIGNED_FIXTURES();
    InstallProgram(L"device");
    // This start arms the kind-0 ready event.
    FileDragDlgMgr::StartDragProgress(L"DragFileProgress.exe 0 DragFilePrecent");
    // No kind-0 window exists, so nothing is sent, and the armed event is dropped. The false from
    // SignalProgressReady(0) shows this.
    FileDragDlgMgr::DragFileNoSpace(0);
    EXPECT_FALSE(FileDragDlgMgr::SignalProgressReady(0));
    EXPECT_TRUE(WaitReceived(1, 3000).empty());
    EXPECT_EQ(startLog->Snapshot().size(), 1u); // only the start above
}

TEST_F(ProgressNotices, ALateWindowIsFoundWithinTheWait)
{
    // The program's window may come up while the failure is reported.
    std::unique_ptr<ProgressWindow> window;
    // The reporter calls DragFileFail(1) on its own thread. The pad window appears only after 500
    // ms of tick time, so the reporter must still be looking for a window then.
    const ULONGLONG start = GetTickCount64();
    std::thread reporter([] { FileDragDlgMgr::DragFileFail(1); });
    WaitFor([&] { return GetTickCount64() - start >= 500; }, 1000);
    window = std::make_unique<ProgressWindow>(TitleFor(1));
    // The window belongs to this thread, which keeps pumping while the reporter looks.
    WaitFor([&] { return !ReceivedNow().empty(); }, 5000);
    reporter.join();
    const std::vector<Received> got = ReceivedNow();
    // Exactly one failure message and no start show that the reporter found the late window
    // instead of falling back to a start.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msgId, Msg::MSG_PROGRESS_FAIL);
    EXPECT_TRUE(startLog->Snapshot().empty());
}
