/*
 * Exercises what the service does when the peer reports a release, and what happens at the drop
 * that follows. OnDragReleasedReceived reads a space-separated body whose first token selects the
 * case: 0 is a release without check, 1 a release with check, 2 a busy peer and 3 a ready session;
 * any other value is only logged. OnDragReleasedDoCheck is the drop after a release with check: it
 * filters the dragged paths, sends the names and the list end, and hands the files to the engine,
 * whose commands are read from engineLog. Session ready opens a bus transfer only after such a
 * checked drop.
 */
#include "Pc2PeerFixture.h"
#include "support/LogCapture.h"

#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include <string>
#include <vector>

using Release = Pc2PeerFixture;

namespace {

// Expected body of a name list that fits in one chunk, so it always ends with the newline that
// closes the list.
std::string Names(const std::vector<std::wstring>& leaves)
{
    return "1 " + Payload::Base64Encode(Payload::JoinNames(leaves)) + "\n";
}

// Narrows each wide unit to a char by truncation, so the expected engine commands come out right
// only for paths made of ASCII characters.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

TEST_F(Release, NoCheckDuringAFileDragOverTheWindowOnlyReleasesTheMouse)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->dragState = PcFileDragNotified;
    service->dragEnteredWindow = true;
    // The service sees its own file drag over the window, with a peer drag also marked as
    // incoming.
    service->peerDragIncoming = true;
    seam->SetButtons(true, false);

    // Status 0 during such a drag only lets go of the left button: no message is sent,
    // releasePending stays unset, and the incoming-drag flag is cleared.
    service->OnDragReleasedReceived("0 n i 4 5 6 t");

    EXPECT_EQ(seam->Events(), std::vector<DWORD>{MOUSEEVENTF_LEFTUP});
    EXPECT_FALSE(service->releasePending);
    EXPECT_FALSE(service->peerDragIncoming);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(Release, NoCheckDuringATextDragRelaysWithTheWindowFlagAndForgetsTheTextInfo)
{
    std::shared_ptr<DragDropService> service = Start(0);
    ASSERT_NE(service, nullptr);
    service->dragState = PcTextDragNotified;
    // The stored text info must not outlive the release; it is gone after the relay.
    service->StoreTextInfo(3, "abc");

    // For a text drag, a release without check is passed on to the phone with a newline added.
    service->OnDragReleasedReceived("0 n i 4 5 6 t");

    // No other drag window exists here, so the fifth token becomes 0.
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_NOTIFY_PHONE, Msg::MSG_NOTIFY_DRAG_RELEASE, "0 n i 4 0 6 t\n",
                                             false}}));
    // The button is not released here; only the message goes out.
    EXPECT_TRUE(seam->Events().empty());
    std::lock_guard<std::mutex> guard(service->dataLock);
    EXPECT_TRUE(service->textInfo.empty());
}

TEST_F(Release, CheckForAnOwnDragOverTheWindowMarksTheReleaseBeforeLettingGo)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->dragState = PcFileDragNotified;
    service->dragEnteredWindow = true;
    bool pendingAtRelease = false;
    // The drop that the released button causes must already see the flag.
    struct Watch : ScriptedSeam {
        DragDropService* service = nullptr;
        bool* seen = nullptr;
        // Reads the flag at the moment the button-up event is injected, then records the event as
        // the plain seam would.
        void MouseEvent(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extra) override
        {
            *seen = service->releasePending;
            ScriptedSeam::MouseEvent(flags, dx, dy, data, extra);
        }
    };
    auto watch = std::make_shared<Watch>();
    ScriptQuietDesk(*watch);
    watch->service = service.get();
    watch->seen = &pendingAtRelease;
    watch->SetButtons(true, false);
    // The watching seam replaces the fixture's seam and is given the same quiet desk and a pressed
    // left button.
    InputSeam::Install(watch);

    // Status 1 over this window sets releasePending first and only then lets go of the button.
    service->OnDragReleasedReceived("1 n i 4 5 6 t");

    EXPECT_EQ(watch->Events(), std::vector<DWORD>{MOUSEEVENTF_LEFTUP});
    EXPECT_TRUE(pendingAtRelease);
    EXPECT_TRUE(service->releasePending);
    // The drag is this window's own, so no transit from the PC begins and nothing is relayed.
    EXPECT_FALSE(service->justTransitFromPC);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(Release, CheckWithoutADragOverTheWindowChangesNothing)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    seam->SetButtons(true, false);
    // With no drag state set, status 1 finds nothing to act on: no button release, no flags and no
    // message.
    service->OnDragReleasedReceived("1 n i 4 5 6 t");
    EXPECT_TRUE(seam->Events().empty());
    EXPECT_FALSE(service->releasePending);
    EXPECT_FALSE(service->startFromMirrorWnd);
    EXPECT_FALSE(service->justTransitFromPC);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(Release, CheckOfAMirrorDragTakesItsSize)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // The size 12345, count 2 and info are kept as the mirror window's pending drag.
    service->StoreMirrorDrag(12345, 2, "aW5mbw==");
    // A release with check then starts the relay from the mirror window and takes the stored size
    // as the send total.
    service->OnDragReleasedReceived("1 n i 4 5 6 t");
    EXPECT_TRUE(service->startFromMirrorWnd);
    EXPECT_EQ(service->sendTotalSize, 12345u);
}

TEST_F(Release, CheckOfTheOtherInstancesDragIsRelayedAndSoIsTheLaterSessionReady)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // pcDragNotified marks the drag as the other instance's, as after a start message built from
    // relayed file info.
    service->pcDragNotified = true;
    service->StoreFileInfo("bmFtZQ==", 2);
    seam->SetButtons(true, false);

    // The release becomes a transit: the button is let go, and the relayed file info and count are
    // forgotten.
    service->OnDragReleasedReceived("1 n i 4 5 6 t");

    EXPECT_TRUE(service->justTransitFromPC);
    EXPECT_EQ(seam->Events(), std::vector<DWORD>{MOUSEEVENTF_LEFTUP});
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        EXPECT_TRUE(service->fileInfo.empty());
    }
    EXPECT_EQ(service->fileInfoCount, 0u);

    // A later session ready is passed on the same way while the transit is still set.
    service->OnDragReleasedReceived("3 rn ri 4 5 512 t");

    // In the first relay the fifth token becomes 1, where the text-drag case above, with no other
    // drag window, got 0. The session ready goes out unchanged apart from the added newline.
    EXPECT_EQ(Posts(),
              (std::vector<Posted>{{Msg::TARGET_NOTIFY_PAD, Msg::MSG_NOTIFY_DRAG_RELEASE, "1 n i 4 1 6 t\n", false},
                                   {Msg::TARGET_NOTIFY_PAD, Msg::MSG_NOTIFY_DRAG_RELEASE, "3 rn ri 4 5 512 t\n", false}}));
    // The transfer belongs to the other instance, so no engine command is issued and
    // transferInProcess stays false.
    EXPECT_TRUE(engineLog->Snapshot().empty());
    EXPECT_FALSE(service->transferInProcess);
}

TEST_F(Release, BusyPeerReleasesTheMouseAndShowsTheBusyResult)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    seam->SetButtons(true, false);
    // Status 2 lets go of the button and shows the result dialog with kind 4.
    service->OnDragReleasedReceived("2 n i 4 5 6 t");
    EXPECT_EQ(seam->Events(), std::vector<DWORD>{MOUSEEVENTF_LEFTUP});
    EXPECT_EQ(Notices::Snapshot(), std::vector<std::string>{"result 4"});
}

TEST_F(Release, UnknownStatusOnlyLogs)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->dragEnteredWindow = true;
    seam->SetButtons(true, false);
    LogCapture log;
    // An unknown status such as 9 is logged at level 3 and does nothing else, even with a drag
    // over the window and the button down.
    service->OnDragReleasedReceived("9 n i 4 5 6 t");
    EXPECT_TRUE(log.Has(3, L"[Screnix][DragDropService]DRAGDROP - invalid status code : 9"
                           L"(DragDropService::OnDragReleasedReceived)"));
    EXPECT_TRUE(seam->Events().empty());
    EXPECT_TRUE(Posts().empty());
    EXPECT_TRUE(Notices::Snapshot().empty());
}

TEST_F(Release, SessionReadyOpensTheBusTransferWithTheEffectiveBlockSize)
{
    struct Case {
        uint32_t isPad;
        int32_t peerBlockSize;
        const char* blockSize;
        const char* package;
    };
    // A block size of 0, a negative one, or one above 1048576 falls back to 1048576, while 512 and
    // 1048576 are used as given. The package name follows isPad.
    const Case cases[] = {
        {1, 0, "1048576", "com.ondrel.dragdrop-basic-pad"},
        {0, 1048576, "1048576", "com.ondrel.dragdrop-basic-phone"},
        {1, 512, "512", "com.ondrel.dragdrop-basic-pad"},
        {1, 1048577, "1048576", "com.ondrel.dragdrop-basic-pad"},
        {1, -3, "1048576", "com.ondrel.dragdrop-basic-pad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peerBlockSize);
        // Network type 1 takes the bus route; the mixed-paths drop below uses type 0 and gets a
        // socket command instead.
        std::shared_ptr<DragDropService> service = Start(c.isPad, 1);
        ASSERT_NE(service, nullptr);
        // The drop after the release with check has checked the list and sent its end.
        const std::wstring folder = MakeFolder(L"pc2peer-bus");
        const std::wstring a = MakeFile(folder, L"a.txt", 2);
        const std::wstring b = MakeFile(folder, L"b.txt", 3);
        SetPaths(*service, {a, b});
        service->dragState = PcFileDragNotified;
        // The checked drop moves the state to PcFileSending, and the assert ends the case if it
        // does not.
        service->OnDragReleasedDoCheck();
        ASSERT_EQ(service->dragState, PcFileSending);
        // The engine commands from the drop are discarded so that only those of session ready are
        // compared.
        engineLog->entries.clear();

        // The second and third tokens are the remote name and id that end the LINKBUS command, and
        // the sixth is the peer's block size.
        service->OnDragReleasedReceived("3 remote-name remote-id 1 0 " + std::to_string(c.peerBlockSize) + " =");

        // The commands come in a fixed order: the block size, no_close, the kept paths, then the
        // bus command with the package, the session name and the remote name and id.
        EXPECT_EQ(engineLog->Snapshot(),
                  (std::vector<std::string>{
                      std::string("cmd 6 ") + c.blockSize, "cmd 7 no_close", "cmd 3 " + Narrow(a) + " " + Narrow(b),
                      std::string("cmd 1 LINKBUS ") + c.package +
                          " com.ondrel.desklinq.file-transfer-session remote-name remote-id"}));
        EXPECT_TRUE(service->transferInProcess);
        // Nothing is posted on session ready for this instance's own send.
        EXPECT_TRUE(Posts().empty());
        // A send still under way at teardown is reported as failed; this one was never real.
        service->dragState = Idle;
        DragDropService::Teardown();
    }
}

// Session ready opens the bus transfer only for the list that the drop of a send under way
// has checked, and only once: paths kept from a drag that was announced but never dropped,
// a send whose drop found nothing, or a repeated report send nothing.
TEST_F(Release, SessionReadyWithoutACheckedDropSendsNothing)
{
    struct Case {
        const char* what;
        uint32_t state;
        bool dropChecked;
        int reports;
    };
    // Only the last case makes a checked drop. Its first report opens the transfer, and only the
    // repeat is under test.
    const Case cases[] = {
        {"idle, paths left from an earlier drag", Idle, false, 1},
        {"announced, never dropped", PcFileDragNotified, false, 1},
        {"sending, but not checked here", PcFileSending, false, 1},
        {"checked, then reported twice", PcFileDragNotified, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<DragDropService> service = Start(1, 1);
        ASSERT_NE(service, nullptr);
        const std::wstring folder = MakeFolder(L"pc2peer-unchecked");
        const std::wstring a = MakeFile(folder, L"a.txt", 2);
        SetPaths(*service, {a});
        service->dragState = c.state;
        if (c.dropChecked) {
            service->OnDragReleasedDoCheck();
            service->OnDragReleasedReceived("3 rn ri 1 0 0 =");
        }
        // Whatever the first report did is cleared, so the checks below see only the report made
        // in the loop.
        engineLog->entries.clear();
        service->transferInProcess = false;
        LogCapture log;

        // The loop makes exactly one report in each case: 2 − 1 = 1 for the checked case, whose
        // first report was made above, and 1 − 0 = 1 for the others.
        for (int i = 0; i < c.reports - (c.dropChecked ? 1 : 0); ++i) {
            service->OnDragReleasedReceived("3 rn ri 1 0 0 =");
        }

        EXPECT_TRUE(engineLog->Snapshot().empty());
        EXPECT_FALSE(service->transferInProcess);
        // Each refused report writes a level-4 log line and starts no engine command.
        EXPECT_TRUE(log.Has(4, L"[Screnix][DragDropService]DRAGDROP - session ready without a checked drop, nothing "
                               L"sent(DragDropService::OnDragReleasedSessionReady)"));
        service->dragState = Idle;
        DragDropService::Teardown();
    }
}

// Peer-controlled bodies are logged up to a bound, with control characters escaped, so one
// message can neither flood the log nor forge a line.
TEST_F(Release, AReleaseBodyIsLoggedBounded)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // Status 7 is unknown, so the body is only logged. It holds a line feed, a copied log prefix
    // after it, a CR LF and 200000 letters: 9 + 30 + 2 + 200000 = 200041 bytes in all.
    std::string body = "7 forged\n[Screnix][DragDropService]line\r\n" + std::string(200000, 'x');
    LogCapture log;
    service->OnDragReleasedReceived(body);
    const std::vector<std::wstring> lines = log.LinesContaining(L"OnDragReleasedReceived data : ");
    ASSERT_EQ(lines.size(), 1u);
    // The whole 200041-byte body becomes one line under 700 characters.
    EXPECT_LT(lines[0].size(), 700u);
    EXPECT_EQ(lines[0].find(L'\n'), std::wstring::npos);
    EXPECT_EQ(lines[0].find(L'\r'), std::wstring::npos);
    // The line feed is written as the escape \x0A, so the prefix after it stays on the same line.
    EXPECT_NE(lines[0].find(L"7 forged\\x0A"), std::wstring::npos);
    // The cut is marked with the body's full size.
    EXPECT_NE(lines[0].find(L"...[truncated, " + std::to_wstring(body.size()) + L" in all](DragDropService::"
                            L"OnDragReleasedReceived)"),
              std::wstring::npos);
}

TEST_F(Release, SessionReadyForTheMirrorWindowsDragGoesToTheMirror)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->startFromMirrorWnd = true;
    // While the mirror window's drag is active, session ready goes to the mirror with a newline
    // added and opens nothing in the engine.
    service->OnDragReleasedReceived("3 rn ri 4 5 512 t");
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_NOTIFY_MIRROR, Msg::MSG_NOTIFY_DRAG_RELEASE,
                                             "3 rn ri 4 5 512 t\n", false}}));
    EXPECT_TRUE(engineLog->Snapshot().empty());
}

// Drop after a release with check: a folder, a vanished file and a refused type are left
// out; the rest goes to the engine over a socket, the list end waits for the server.
TEST_F(Release, DropWithMixedPathsSendsTheRestAndReportsTheLeftOutAtTheFinish)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    const std::wstring folder = MakeFolder(L"pc2peer-drop");
    const std::wstring sub = MakeSubfolder(folder, L"sub");
    const std::wstring a = MakeFile(folder, L"a.txt", 10);
    const std::wstring b = MakeFile(folder, L"b.txt", 7);
    const std::wstring app = MakeFile(folder, L"setup.exe", 3);
    // The five paths are a subfolder, two readable text files, a file that is never created and an
    // .exe.
    SetPaths(*service, {sub, a, folder + L"\\vanished.txt", app, b});
    service->dragState = PcFileDragNotified;

    service->OnDragReleasedDoCheck();

    // The drop moves the state to PcFileSending and sends one name chunk holding only a.txt and
    // b.txt.
    EXPECT_EQ(service->dragState, PcFileSending);
    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD, Names({L"a.txt", L"b.txt"}),
                                             false}}));
    // On network type 0 the engine gets the kept paths and a socket command, and the list end is
    // held back.
    EXPECT_EQ(engineLog->Snapshot(), (std::vector<std::string>{"cmd 3 " + Narrow(a) + " " + Narrow(b),
                                                               "cmd 1 SOCKET 127.0.0.1 48331"}));
    // The left-out files are not reported yet.
    EXPECT_TRUE(Notices::Snapshot().empty());

    TransferModule::SimpleFile::CallbackParam started;
    started.kind = TransferModule::SimpleFile::ServerStarted;
    started.statusValue = 40001;
    // Once the server reports that it has started, the list end goes out: 17 is 10 + 7 bytes, and
    // 40001 is the status value the server reported.
    engineLog->callback(started);
    EXPECT_EQ(Sends().back(), (Posted{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD, "2 17 40001 = 1048576 1 0 =\n", false}));
    EXPECT_TRUE(service->transferInProcess);

    TransferModule::SimpleFile::CallbackParam finished;
    finished.kind = TransferModule::SimpleFile::Finished;
    // At the finish the left-out files are reported: the folder dialog with 0, then result kinds 2
    // and 1. The drops below, where nothing is sent, show the folder dialog with 1.
    engineLog->callback(finished);
    EXPECT_EQ(Notices::Snapshot(), (std::vector<std::string>{"folder 0", "result 2", "result 1"}));
    EXPECT_EQ(service->dragState, Idle);
}

TEST_F(Release, DropOfFoldersOnlySendsNothingAndShowsTheFolderDialogOnce)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    const std::wstring folder = MakeFolder(L"pc2peer-dirs");
    SetPaths(*service, {MakeSubfolder(folder, L"one"), MakeSubfolder(folder, L"two")});
    service->dragState = PcFileDragNotified;
    LogCapture log;

    // With only folders there is nothing to send: the folder dialog shows once with 1, both
    // level-3 log lines are written, and the state returns to Idle.
    service->OnDragReleasedDoCheck();

    EXPECT_TRUE(Sends().empty());
    EXPECT_TRUE(engineLog->Snapshot().empty());
    EXPECT_EQ(Notices::Snapshot(), std::vector<std::string>{"folder 1"});
    EXPECT_TRUE(log.Has(3, L"[Screnix][DragDropService]DRAGDROP - Pure Dir, will return!"
                           L"(DragDropService::OnDragReleasedDoCheck)"));
    EXPECT_TRUE(log.Has(3, L"[Screnix][DragDropService]DRAGDROP - SendFileNotifyMid with no valid files, return!"
                           L"(DragDropService::SendFileNotifyMid)"));
    EXPECT_EQ(service->dragState, Idle);
}

TEST_F(Release, DropWithNothingSendableShowsOneNoticePerReason)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    const std::wstring folder = MakeFolder(L"pc2peer-none");
    // One folder, one missing file and an .apk give one notice per reason: the folder dialog with
    // 1, then result kinds 2 and 1, in that order.
    SetPaths(*service, {MakeSubfolder(folder, L"d"), folder + L"\\missing.txt", MakeFile(folder, L"x.apk", 1)});
    service->dragState = PcFileDragNotified;

    service->OnDragReleasedDoCheck();

    EXPECT_EQ(Notices::Snapshot(), (std::vector<std::string>{"folder 1", "result 2", "result 1"}));
    EXPECT_TRUE(Sends().empty());
    EXPECT_EQ(service->dragState, Idle);
}

// The list end goes out at once over the bus; progress is shown only above 4 MiB.
TEST_F(Release, ProgressStartsOnlyAboveFourMebibytes)
{
    struct Case {
        size_t bytes;
        std::vector<std::string> notices;
    };
    // 4194304 bytes is exactly 4 MiB and shows no progress. One byte more starts progress with
    // that total, 0 done and type 1.
    const Case cases[] = {
        {4194304, {}},
        {4194305, {"start 1", "send 4194305 0 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Notices::Clear();
        {
            std::lock_guard<std::mutex> guard(postLock);
            sends.clear();
        }
        std::shared_ptr<DragDropService> service = Start(1, 1);
        ASSERT_NE(service, nullptr);
        const std::wstring folder = MakeFolder(L"pc2peer-size");
        SetPaths(*service, {MakeFile(folder, L"big.bin", c.bytes)});
        service->dragState = PcFileDragNotified;
        // A leftover percentage shows whether progress was reset: it drops to 0 only when progress
        // starts.
        service->lastSendPercent = 30;

        service->OnDragReleasedDoCheck();

        EXPECT_EQ(Notices::Snapshot(), c.notices);
        const std::vector<Posted> sent = Sends();
        // The names and the list end are the only two sends; on the bus route the list end does
        // not wait for a server.
        ASSERT_EQ(sent.size(), 2u);
        // The third token is 0 here, while on the socket route of the mixed drop it carried the
        // server's status value.
        EXPECT_EQ(sent[1].body, "2 " + std::to_string(c.bytes) + " 0 = 1048576 1 0 =\n");
        EXPECT_EQ(service->lastSendPercent, c.notices.empty() ? 30u : 0u);
        DragDropService::Teardown();
    }
}

TEST_F(Release, DropOfTheMirrorWindowsDragClosesTheListWithItsCountAndInfo)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->StoreMirrorDrag(9000000, 3, "aW5mbw==");
    service->startFromMirrorWnd = true;
    service->sendTotalSize = 9000000;
    // The X: paths are never opened on the mirror route, so they need not exist.
    SetPaths(*service, {L"X:\\not-here\\p.txt", L"X:\\not-here\\q.txt"});

    service->OnDragReleasedDoCheck();

    // The list end carries the stored size 9000000, the count 3 and the stored info. No engine
    // command is issued and no notice is shown.
    EXPECT_EQ(Sends(), (std::vector<Posted>{
                           {Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD, Names({L"p.txt", L"q.txt"}), false},
                           {Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD, "2 9000000 0 = 3 0 1 aW5mbw==\n", false}}));
    EXPECT_TRUE(engineLog->Snapshot().empty());
    EXPECT_TRUE(Notices::Snapshot().empty());
}

TEST_F(Release, DropDoneReportsARestrictedDragOnce)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->shareRestrictedDrag = true;
    service->dragEnteredWindow = true;
    service->pcDragNotified = true;
    // The first call posts one drop-done message with an empty body and clears the restricted,
    // entered and notified flags, so the second call finds nothing to report.
    service->OnDropDone();
    service->OnDropDone();
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DROP_DONE, Msg::MSG_DROP_DONE, "", true}}));
    EXPECT_FALSE(service->shareRestrictedDrag);
    EXPECT_FALSE(service->dragEnteredWindow);
    EXPECT_FALSE(service->pcDragNotified);
}
