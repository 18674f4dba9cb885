/*
 * Tests FileDropTarget's callbacks against a DragDropService started by the fixture. Each test
 * builds a FakeDataObject and calls OnDragEnter, OnDrop or OnDragLeave directly, then checks what
 * went to the peer (Sends, Posts), the service's stored paths and drag state, the engine log, and
 * that the data object's references balance. OnDrop only copies the list and queues the rest on
 * the UI queue, so the fixture's Drop drains that queue before the checks. Looping tests call
 * DragDropService::Teardown at the end of each case, so the next Start begins with a fresh
 * service.
 */
#include "FakeDataObject.h"
#include "QueuedDropWork.h"
#include "service/pc2peer/Pc2PeerFixture.h"
#include "support/LogCapture.h"

#include "messages/MessageIds.h"
#include "messages/Payload.h"
#include "shell/FileDropTarget.h"

#include <memory>
#include <string>
#include <vector>

class DropTarget : public Pc2PeerFixture {
protected:
    void SetUp() override
    {
        Pc2PeerFixture::SetUp();
        OwnTheUiQueue();
        target = std::make_unique<FileDropTarget>();
        // Registering the same name again in the process returns the same id. Offering this format
        // marks data as the module's own drag out, which OnDragEnter refuses unless file info was
        // stored first.
        marker = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"QxMultiscreenDataSource"));
    }
    void TearDown() override
    {
        target.reset();
        Pc2PeerFixture::TearDown();
    }

    bool Enter(FakeDataObject& data)
    {
        // Only a copy is allowed, the one effect the target takes.
        DWORD effect = DROPEFFECT_COPY;
        return target->OnDragEnter(&data, MK_LBUTTON, POINTL{0, 0}, &effect);
    }
    bool Drop(FakeDataObject& data)
    {
        DWORD effect = DROPEFFECT_COPY;
        const bool taken = target->OnDrop(&data, 0, POINTL{0, 0}, &effect);
        // The drop's check runs from the UI queue, so it is drained here for the checks that
        // follow.
        RunQueuedDropWork();
        return taken;
    }
    // Every reference taken on the data object was given back.
    static void ExpectBalanced(const FakeDataObject& data)
    {
        // A count back at 1 means only the test's own reference is left.
        EXPECT_EQ(data.refs, 1);
        EXPECT_EQ(data.addRefs, data.releases);
        // Level keeper counts mean every medium the source kept was released by the target.
        EXPECT_EQ(data.keeper.addRefs, data.keeper.releases);
    }

    std::unique_ptr<FileDropTarget> target;
    CLIPFORMAT marker = 0;
};

TEST_F(DropTarget, TextWinsOverFilesAndLeavesTheFileListAlone)
{
    for (bool sourceKeepsMemory : {false, true}) {
        SCOPED_TRACE(sourceKeepsMemory);
        // The fixture's posts accumulate across cases, so each case clears them to see only its
        // own.
        posts.clear();
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        // The stored list must survive a drag that turns out to be text.
        SetPaths(*service, {L"C:\\keep.txt"});
        FakeDataObject data;
        data.sourceKeepsMemory = sourceKeepsMemory;
        data.OfferFiles({L"C:\\a\\b.txt"});
        data.OfferText(L"hello");

        EXPECT_TRUE(Enter(data));

        // Text is posted as a pad text notice, and the file list that is also offered is never
        // read into paths or sent.
        EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_TEXT_NOTIFY_PAD, "aGVsbG8= 1 0 ", false}}));
        EXPECT_TRUE(Sends().empty());
        EXPECT_EQ(Paths(*service), std::vector<std::wstring>{L"C:\\keep.txt"});
        EXPECT_TRUE(service->dragEnteredWindow);
        EXPECT_GT(data.addRefs, 0);
        ExpectBalanced(data);
        if (sourceKeepsMemory) {
            EXPECT_EQ(data.keeper.releases, 1); // the source's medium was given back after the copy
        }
        DragDropService::Teardown();
    }
}

TEST_F(DropTarget, FilesAreAnnouncedInTheirOrderWithTheirCount)
{
    // Started with 0, the announcement goes out as MSG_FILE_NOTIFY_PHONE; tests started with 1 see
    // the PAD ids.
    std::shared_ptr<DragDropService> service = Start(0);
    ASSERT_NE(service, nullptr);
    FakeDataObject data;
    // These paths need not exist: entering announces them without opening them.
    data.OfferFiles({L"C:\\a\\b.txt", L"C:\\a\\c.txt", L"C:\\d"});

    EXPECT_TRUE(Enter(data));

    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PHONE, "0 Yi50eHQ= 3", false}}));
    EXPECT_EQ(Paths(*service), (std::vector<std::wstring>{L"C:\\a\\b.txt", L"C:\\a\\c.txt", L"C:\\d"}));
    // The count covers every entry, including one that has no extension.
    EXPECT_EQ(service->draggedFileCount, 3u);
    EXPECT_EQ(service->dragState, PcFileDragNotified);
    ExpectBalanced(data);
}

TEST_F(DropTarget, TheModulesOwnDragOutIsRefused)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_NE(marker, 0);
    FakeDataObject data;
    // The marker alone decides the refusal; the file list offered with it does not matter.
    data.Offer(marker, "devicecast");
    data.OfferFiles({L"C:\\a\\b.txt"});
    LogCapture log;

    EXPECT_FALSE(Enter(data));

    EXPECT_TRUE(Sends().empty());
    EXPECT_TRUE(Posts().empty());
    EXPECT_TRUE(Paths(*service).empty());
    // Refused before GetData is called, so nothing of the data is read.
    EXPECT_EQ(data.reads, 0);
    EXPECT_TRUE(log.Has(4, L"[Screnix][FileDropTarget]DRAGDROP - Dragged data is prohibited(FileDropTarget::OnDragEnter)"));
    ExpectBalanced(data);
}

// The other instance relayed the file info of its drag out before it reached this window:
// the drag passes on to this peer, announced from that info; none of its data is read.
TEST_F(DropTarget, TheOtherInstancesAnnouncedDragPassesOnFromItsFileInfo)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    ASSERT_NE(marker, 0);
    // Stored info lets the marked drag through: the announcement repeats that info and count 2
    // instead of reading the data.
    service->StoreFileInfo("bmFtZQ==", 2);
    FakeDataObject data;
    data.Offer(marker, "devicecast");
    data.OfferFiles({L"C:\a\b.txt"});

    EXPECT_TRUE(Enter(data));

    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD, "0 bmFtZQ== 2", false}}));
    EXPECT_TRUE(service->pcDragNotified);
    EXPECT_EQ(service->dragState, PcFileDragNotified);
    // No paths are taken, because the files belong to the other instance's drag.
    EXPECT_TRUE(Paths(*service).empty());
    EXPECT_EQ(data.reads, 0);
    ExpectBalanced(data);
}

TEST_F(DropTarget, AnsiOnlyTextIsConvertedFromTheAnsiCodePage)
{
    struct Case {
        std::string ansi;
        std::wstring text;
    };
    std::vector<Case> cases = {{"plain ascii text", L"plain ascii text"}};
    // The bytes map to é and the euro sign only in code page 1252, so that case runs only there.
    if (GetACP() == 1252) {
        cases.push_back({"caf\xE9 \x80", L"caf\x00E9 \x20AC"});
    }
    for (const Case& c : cases) {
        posts.clear();
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        FakeDataObject data;
        data.OfferAnsi(c.ansi);

        EXPECT_TRUE(Enter(data));

        EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_TEXT_NOTIFY_PAD,
                                                 Payload::EncodeText(c.text) + " 1 0 ", false}}));
        ExpectBalanced(data);
        DragDropService::Teardown();
    }
}

TEST_F(DropTarget, DataWithNeitherTextNorFilesIsAnnouncedAsAPlaceholderFile)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    FakeDataObject data;
    // A private format that is neither text nor files.
    data.Offer(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"SomeAppPrivate")), "x");

    EXPECT_TRUE(Enter(data));

    // Such data is still announced, as one placeholder file, so the peer can react to the drag.
    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD, "0 ZmFrZS5pbnZhbGlk 1", false}}));
    EXPECT_EQ(Paths(*service), std::vector<std::wstring>{L"fake.invalid"});
    ExpectBalanced(data);
}

TEST_F(DropTarget, WhileADragOutRunsTheWindowIsShownAndNothingIsRead)
{
    // Both peer-side drag states take the same path.
    for (uint32_t state : {PeerFileDragging, PeerTextDragging}) {
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        service->dragState = state;
        // A pending release is expected to be cleared by entering.
        service->releasePending = true;
        FakeDataObject data;
        data.OfferFiles({L"C:\\a\\b.txt"});

        EXPECT_TRUE(Enter(data));

        // Neither GetData nor QueryGetData was called.
        EXPECT_EQ(data.reads + data.queries, 0);
        EXPECT_TRUE(service->dragEnteredWindow);
        EXPECT_FALSE(service->releasePending);
        EXPECT_TRUE(Sends().empty());
        DragDropService::Teardown();
    }
}

TEST_F(DropTarget, WhileATransferRunsTheDragEndsAndTheMouseIsLetGo)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // A transfer is already running, so a new drag is ended instead of announced.
    service->dragState = PcFileSending;
    // A pressed button is reported, so that ending the drag shows as a single MOUSEEVENTF_LEFTUP
    // event.
    seam->SetButtons(true, false);
    FakeDataObject data;
    data.OfferFiles({L"C:\\a\\b.txt"});

    EXPECT_TRUE(Enter(data));

    EXPECT_EQ(Notices::Snapshot(), std::vector<std::string>{"ended 1"});
    EXPECT_EQ(seam->Events(), std::vector<DWORD>{MOUSEEVENTF_LEFTUP});
    EXPECT_EQ(data.reads, 0);
    EXPECT_TRUE(Sends().empty());
}

TEST_F(DropTarget, WithoutTheServiceTheDragIsRefused)
{
    // Start is never called, so no service exists for the target to talk to.
    FakeDataObject data;
    data.OfferFiles({L"C:\\a\\b.txt"});
    EXPECT_FALSE(Enter(data));
    EXPECT_EQ(data.reads, 0);
    ExpectBalanced(data);
}

TEST_F(DropTarget, ADropWithoutAReleaseReportReadsNothing)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // The window was entered but no release report was received, so the drop has no peer decision
    // to act on.
    service->dragEnteredWindow = true;
    service->shareRestrictedDrag = true;
    FakeDataObject data;
    data.OfferFiles({L"C:\\a\\b.txt"});

    EXPECT_TRUE(Drop(data));

    EXPECT_EQ(data.reads, 0);
    EXPECT_FALSE(service->dragEnteredWindow);
    // The drop only posts that it is done, with nothing read and nothing sent.
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DROP_DONE, Msg::MSG_DROP_DONE, "", true}}));
    EXPECT_TRUE(Sends().empty());
}

TEST_F(DropTarget, ADropAfterAReleaseWithCheckSendsTheFiles)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // Real files are used, because the queued check opens them.
    const std::wstring folder = MakeFolder(L"droptarget");
    const std::wstring a = MakeFile(folder, L"a.txt", 4);
    const std::wstring sub = MakeSubfolder(folder, L"sub");
    FakeDataObject data;
    data.sourceKeepsMemory = true;
    // The subfolder is listed first and the file second.
    data.OfferFiles({sub, a});

    EXPECT_TRUE(Enter(data));
    // The peer's release report sets releasePending, which lets the drop go on to read and send.
    service->OnDragReleasedReceived("1 n i 0 0 0 =");
    EXPECT_TRUE(service->releasePending);
    EXPECT_TRUE(Drop(data));

    const std::vector<Posted> sent = Sends();
    ASSERT_EQ(sent.size(), 2u);
    // The second send lists only the file: the subfolder was dropped from the list and from the
    // stored paths.
    EXPECT_EQ(sent[1].body, "1 " + Payload::EncodeText(L"a.txt") + "\n");
    EXPECT_EQ(Paths(*service), std::vector<std::wstring>{a});
    EXPECT_EQ(service->dragState, PcFileSending);
    const std::string narrowA(a.begin(), a.end());
    // The engine gets the file's path first and then the socket command, in that order.
    EXPECT_EQ(engineLog->Snapshot(),
              (std::vector<std::string>{"cmd 3 " + narrowA, "cmd 1 SOCKET 127.0.0.1 48331"}));
    EXPECT_FALSE(service->dragEnteredWindow);
    EXPECT_TRUE(Notices::Snapshot().empty());
    ExpectBalanced(data);
}

// The source's thread is held in DoDragDrop until Drop returns: Drop only copies the list,
// and the check (file opens, the peer) runs from the UI queue afterwards, on that copy.
TEST_F(DropTarget, TheDropCopiesTheListAndQueuesTheCheck)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    const std::wstring folder = MakeFolder(L"droptarget-queued");
    const std::wstring a = MakeFile(folder, L"a.txt", 4);
    const std::wstring b = MakeFile(folder, L"b.txt", 4);
    FakeDataObject data;
    data.OfferFiles({a});
    EXPECT_TRUE(Enter(data));
    service->OnDragReleasedReceived("1 n i 0 0 0 =");
    const size_t sentBefore = Sends().size();

    // Copy and move are both allowed, and the answer is narrowed to copy.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_TRUE(target->OnDrop(&data, 0, POINTL{0, 0}, &effect));

    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // Nothing goes to the peer until the queue runs.
    EXPECT_EQ(Sends().size(), sentBefore) << "the drop talked to the peer before returning";
    EXPECT_TRUE(engineLog->Snapshot().empty());
    // The list was copied into the service during Drop.
    EXPECT_EQ(Paths(*service), std::vector<std::wstring>{a});
    ExpectBalanced(data);
    // The source may change or drop its data once Drop has returned.
    data.OfferFiles({b});

    RunQueuedDropWork();

    const std::vector<Posted> sent = Sends();
    ASSERT_GT(sent.size(), sentBefore);
    // Still a.txt: the queued check worked on the copy taken during Drop, not on the source's
    // current data.
    EXPECT_EQ(sent.back().body, "1 " + Payload::EncodeText(L"a.txt") + "\n");
    EXPECT_EQ(service->dragState, PcFileSending);
    const std::string narrowA(a.begin(), a.end());
    EXPECT_EQ(engineLog->Snapshot(), (std::vector<std::string>{"cmd 3 " + narrowA, "cmd 1 SOCKET 127.0.0.1 48331"}));
    EXPECT_FALSE(service->dragEnteredWindow);
}

TEST_F(DropTarget, LeavingEndsAnAnnouncedDragButNotATransfer)
{
    struct Case {
        uint32_t before;
        uint32_t after;
    };
    // Announced states fall back to Idle; a running transfer and a peer's drag keep their state.
    // Both flags are cleared in every case.
    const Case cases[] = {
        {PcFileDragNotified, Idle},
        {PcTextDragNotified, Idle},
        {PcFileSending, PcFileSending},
        {PeerFileDragging, PeerFileDragging},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        service->dragState = c.before;
        service->dragEnteredWindow = true;
        service->pcDragNotified = true;
        target->OnDragLeave();
        EXPECT_EQ(service->dragState, c.after);
        EXPECT_FALSE(service->dragEnteredWindow);
        EXPECT_FALSE(service->pcDragNotified);
        DragDropService::Teardown();
    }
}

// A fault inside a callback must not unwind into OLE's drag loop: the drag is refused, the
// data object gets every reference back, nothing of it is kept, and the next drag works.
TEST_F(DropTarget, ACallbackStoppedByAnExceptionRefusesAndTheNextDragWorks)
{
    std::shared_ptr<DragDropService> service = Start(0);
    ASSERT_NE(service, nullptr);
    LogCapture log;
    FakeDataObject faulty;
    faulty.OfferFiles({L"C:\\a\\b.txt"});
    // GetData throws, standing for a fault while the target reads the data.
    faulty.throwOnRead = true;

    DWORD effect = DROPEFFECT_COPY;
    // The exception is caught inside the callback and answered as a refusal with DROPEFFECT_NONE.
    EXPECT_FALSE(target->OnDragEnter(&faulty, MK_LBUTTON, POINTL{0, 0}, &effect));
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_TRUE(Sends().empty());
    EXPECT_TRUE(log.Contains(L"DRAGDROP - FileDropTarget::OnDragEnter stopped by an exception (read failed), "
                             L"answered safely"));
    ExpectBalanced(faulty);
    // Leaving resets the target before the next drag.
    target->OnDragLeave();

    // A drop whose reading fails after the peer's release: nothing is sent, the drop is done.
    FakeDataObject good;
    good.OfferFiles({L"C:\\a\\b.txt"});
    EXPECT_TRUE(Enter(good));
    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PHONE, "0 Yi50eHQ= 1", false}}));
    service->OnDragReleasedReceived("1 n i 0 0 0 =");
    ASSERT_TRUE(service->releasePending);
    effect = DROPEFFECT_COPY;
    // The drop reads the faulty object after the good one was announced and released, so the
    // failure comes after the peer's decision.
    EXPECT_FALSE(target->OnDrop(&faulty, 0, POINTL{0, 0}, &effect));
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_TRUE(Paths(*service).empty());
    EXPECT_FALSE(service->releasePending);
    EXPECT_FALSE(service->dragEnteredWindow); // the drop was ended
    EXPECT_EQ(Sends().size(), 1u);            // nothing more went to the peer
    EXPECT_TRUE(log.Contains(L"DRAGDROP - FileDropTarget::OnDrop stopped by an exception (read failed)"));
    ExpectBalanced(faulty);

    // The next drag is announced as usual.
    posts.clear();
    // Idle is set by hand so the next Enter starts from a known state, whatever the failed drop
    // left.
    service->dragState = Idle;
    FakeDataObject next;
    next.OfferFiles({L"C:\\c.txt"});
    EXPECT_TRUE(Enter(next));
    EXPECT_EQ(service->dragState, PcFileDragNotified);
    EXPECT_EQ(Paths(*service), std::vector<std::wstring>{L"C:\\c.txt"});
    ExpectBalanced(next);
}

// The window comes up in its corner for a drag it answers, but stays parked for the
// module's own data, which it refuses: that is the other instance's drag out, which starts
// on the same corner, and a window raised over it there would take the drag's pointer.
TEST_F(DropTarget, TheWindowComesUpOnlyForADragItAnswers)
{
    // OLE stays initialized on this thread while the window exists, and is uninitialized at the
    // end.
    const HRESULT ole = OleInitialize(nullptr);
    ASSERT_TRUE(SUCCEEDED(ole));
    window.deviceKind = 1;
    window.Create(nullptr, L"DragDropWindow", WS_POPUP, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  nullptr);
    ASSERT_NE(window.GetHWND(), nullptr);
    // On a 1920x1080 screen the corner is (1820,980)-(1920,1080), 100 pixels square, and the
    // parked rect is the single pixel (1920,1080)-(1921,1081), just past the screen's edge.
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    struct Row {
        const char* drag;
        bool ownData;
        bool taken;
    };
    for (const Row& row : {Row{"the module's own data", true, false}, Row{"files of the PC", false, true}}) {
        SCOPED_TRACE(row.drag);
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        // The window is parked before each row, so the rect checked afterwards comes only from
        // this Enter.
        DragDropWindow::ShowDragDropWindow(false);
        FakeDataObject data;
        if (row.ownData) {
            data.Offer(marker, "devicecast");
        }
        data.OfferFiles({L"C:\\a\\b.txt"});

        EXPECT_EQ(Enter(data), row.taken);

        const RECT rc = window.GetRect();
        const RECT corner{cx - 100, cy - 100, cx, cy};
        const RECT parked{cx, cy, cx + 1, cy + 1};
        EXPECT_TRUE(EqualRect(&rc, row.taken ? &corner : &parked))
            << rc.left << "," << rc.top << " " << rc.right << "," << rc.bottom;
        // Leaving and tearing down return the target and the service to a clean state for the next
        // row.
        target->OnDragLeave();
        DragDropService::Teardown();
    }
    DestroyWindow(window.GetHWND());
    OleUninitialize();
}
