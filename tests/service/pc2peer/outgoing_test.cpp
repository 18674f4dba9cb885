/*
 * Exercises the outgoing half of a PC drag: SendTextNotify announces dragged text,
 * SendFileNotifyStart announces a file drag by its first leaf name and its count, and
 * SendFileNotifyMid filters and measures the dragged paths and sends their names in size-bounded
 * chunks. Each test starts a service through the fixture, sets the dragged paths or stored info
 * directly, calls one entry point, and compares the recorded messages, state fields, released
 * buttons and dialog notices. Text messages are read from Posts(), and file messages from the
 * sends that the fixture's callback records.
 */
#include "Pc2PeerFixture.h"
#include "support/LogCapture.h"

#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include <string>
#include <vector>

using Outgoing = Pc2PeerFixture;

namespace {

// Expected body of one name chunk: "1 ", then the encoded names joined the way the service joins
// them, then a newline only on the chunk that closes the list.
std::string Names(const std::vector<std::wstring>& leaves, bool last)
{
    return "1 " + Payload::Base64Encode(Payload::JoinNames(leaves)) + (last ? "\n" : "");
}

} // namespace

TEST_F(Outgoing, TextIsSentUpToTheUtf8LimitAndRefusedBeyondIt)
{
    struct Case {
        const char* what;
        std::wstring text;
        size_t utf8Bytes;
        bool sent;
    };
    // The limit lies at 102400 UTF-8 bytes: 102400 ASCII letters pass and 102401 do not. A
    // three-byte character gives 34133 × 3 = 102399, which is under the limit, and 34134 × 3 =
    // 102402, which is over it. utf8Bytes is the count the refusal log must print.
    const Case cases[] = {
        {"ascii at the limit", std::wstring(102400, L'a'), 102400, true},
        {"ascii one over", std::wstring(102401, L'a'), 102401, false},
        {"three-byte chars under", std::wstring(34133, L'\x4E2D'), 102399, true},
        {"three-byte chars over", std::wstring(34134, L'\x4E2D'), 102402, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posts.clear();
        Notices::Clear();
        // A fresh seam per case keeps the button events of one case out of the next, since
        // Events() is checked in each.
        seam = std::make_shared<ScriptedSeam>();
        ScriptQuietDesk(*seam);
        InputSeam::Install(seam);
        // Start(1) marks the peer as a pad, so accepted text goes out as the pad variant of the
        // message.
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        // The left button is held down so that a refusal has something to let go of, which shows
        // up as one LEFTUP event.
        seam->SetButtons(true, false);
        LogCapture log;

        service->SendTextNotify(c.text);

        if (c.sent) {
            // With no text info stored, the encoded text is followed by 1, 0 and an empty info
            // field. In the next test, stored info replaces the 1 and fills the last field.
            const std::string body = Payload::EncodeText(c.text) + " 1 0 ";
            EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_TEXT_NOTIFY_PAD, body, false}}));
            EXPECT_EQ(service->dragState, PcTextDragNotified);
            EXPECT_TRUE(seam->Events().empty());
            EXPECT_TRUE(Notices::Snapshot().empty());
        } else {
            EXPECT_TRUE(Posts().empty());
            EXPECT_EQ(service->dragState, Idle);
            EXPECT_EQ(seam->Events(), std::vector<DWORD>{MOUSEEVENTF_LEFTUP});
            // A refusal leaves the state Idle, reaches the result dialog with kind 0, and writes a
            // level-4 log line that gives the byte count.
            EXPECT_EQ(Notices::Snapshot(), std::vector<std::string>{"result 0"});
            EXPECT_TRUE(log.Has(4, L"[Screnix][DragDropService]DRAGDROP - the text length is too long : " +
                                       std::to_wstring(c.utf8Bytes) + L"(DragDropService::SendTextNotify)"));
        }
        // Each case starts its own service, so the previous one is torn down before the next
        // iteration.
        DragDropService::Teardown();
    }
}

TEST_F(Outgoing, TextCarriesTheRelayedTextInfoAndGoesNowhereWhenTheMouseIsNotShared)
{
    // Start(0) makes the peer a phone, so the phone variant of the message is used.
    std::shared_ptr<DragDropService> service = Start(0);
    ASSERT_NE(service, nullptr);
    // The stored number replaces the 1 after the text, the 0 stays, and the info fills the last
    // field.
    service->StoreTextInfo(5, "aW5mbw==");
    service->SendTextNotify(L"hi");
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_TEXT_NOTIFY_PHONE, "aGk= 5 0 aW5mbw==", false}}));

    posts.clear();
    // The state is set back to Idle by hand so that the second call's effect on it can be seen.
    service->dragState = Idle;
    // Without a shared mouse the text is dropped silently: no message is sent and the state does
    // not move.
    service->mouseShared = false;
    service->SendTextNotify(L"hi");
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(service->dragState, Idle);
}

TEST_F(Outgoing, FileStartAnnouncesTheFirstLeafAndTheCount)
{
    std::shared_ptr<DragDropService> service = Start(0);
    ASSERT_NE(service, nullptr);
    // The count in the start message is 3, so the third path is counted even though it is never
    // opened or checked.
    SetPaths(*service, {L"C:\\a\\b.txt", L"C:\\a\\c.txt", L"C:\\d"});
    service->SendFileNotifyStart();
    // The body is "0", then the encoded leaf of the first path only, then the number of paths.
    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PHONE, "0 Yi50eHQ= 3", false}}));
    EXPECT_EQ(service->dragState, PcFileDragNotified);
    // A drag built from this instance's own path list leaves pcDragNotified false; the relayed
    // case further down sets it.
    EXPECT_FALSE(service->pcDragNotified);
}

TEST_F(Outgoing, FileStartWithoutSharedMouseResetsTheDragButSendsNothing)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->mouseShared = false;
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        service->sendFileNames = {L"old.txt"};
        service->noSupportDirFiles = {L"olddir"};
        service->inaccessibleFiles = {L"gone.txt"};
        // The path list is filled so the call gets past the empty-list return shown in the next
        // test; only past that point are the per-drag lists, the size and the flags reset.
        service->dragInFilePath = {L"C:\\x\\y.txt"};
    }
    service->sendTotalSize = 99;
    service->containsUnsupportedFile = true;
    service->transferCanceled = true;
    service->asyncMode = true;

    service->SendFileNotifyStart();

    // Nothing leaves and the state goes back to Idle, because the mouse is no longer shared at the
    // time of the call.
    EXPECT_TRUE(Sends().empty());
    EXPECT_EQ(service->dragState, Idle);
    EXPECT_EQ(service->sendTotalSize, 0u);
    EXPECT_FALSE(service->containsUnsupportedFile);
    EXPECT_FALSE(service->transferCanceled);
    EXPECT_FALSE(service->asyncMode);
    // The lists are read under dataLock, the lock the service guards them with.
    std::lock_guard<std::mutex> guard(service->dataLock);
    EXPECT_TRUE(service->sendFileNames.empty());
    EXPECT_TRUE(service->noSupportDirFiles.empty());
    EXPECT_TRUE(service->inaccessibleFiles.empty());
}

TEST_F(Outgoing, FileStartWithNothingDraggedChangesNothing)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->sendTotalSize = 42;
    LogCapture log;
    // With an empty path list the call returns before touching any state, so the earlier size of
    // 42 survives and only a level-4 log line is written.
    service->SendFileNotifyStart();
    EXPECT_TRUE(Sends().empty());
    EXPECT_EQ(service->sendTotalSize, 42u);
    EXPECT_TRUE(log.Has(4, L"[Screnix][DragDropService]DRAGDROP - SendFileNotifyStart dragInFilePath size is 0, "
                           L"return!(DragDropService::SendFileNotifyStart)"));
}

TEST_F(Outgoing, FileStartOfARelayedFileInfoAnnouncesItAndMarksTheDragAsTheOtherInstances)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    // With file info stored and no paths set, the start message carries that name and count
    // unchanged, and pcDragNotified marks the drag as relayed.
    service->StoreFileInfo("bmFtZQ==", 4);
    service->SendFileNotifyStart();
    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD, "0 bmFtZQ== 4", false}}));
    EXPECT_TRUE(service->pcDragNotified);
}

// Names are chunked at 786432 joined UTF-8 bytes; the mirror route opens no file, so the
// names can be as long as the case needs.
TEST_F(Outgoing, NamesLeaveInChunksCutRightAfterTheNameThatPassedTheLimit)
{
    // If the join adds one byte between names, 786000 + 1 + 431 = 786432 just reaches the limit
    // and stays in one chunk. With 432, the total is 786433, which passes the limit, so the chunk
    // is cut right after that name.
    const std::wstring a(786000, L'a');
    struct Case {
        const char* what;
        std::vector<std::wstring> leaves;
        std::vector<std::string> bodies;
    };
    const std::wstring b431(431, L'b');
    const std::wstring b432(432, L'b');
    const std::wstring b500(500, L'b');
    // When the limit is passed at the last name, no names are left for a final chunk, so the list
    // is closed by an extra "1 \n" that holds no names.
    const Case cases[] = {
        {"small list", {L"x.txt", L"y.txt"}, {Names({L"x.txt", L"y.txt"}, true)}},
        {"exactly at the limit", {a, b431}, {Names({a, b431}, true)}},
        {"passed at the last name", {a, b432}, {Names({a, b432}, false), "1 \n"}},
        {"passed before the last name", {a, b500, L"c.txt"}, {Names({a, b500}, false), Names({L"c.txt"}, true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> guard(postLock);
            // The sends are cleared under postLock, the lock the fixture's callback records under,
            // because one fixture instance runs every case.
            sends.clear();
        }
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        // On this route the paths under C:\elsewhere are never opened, so they need not exist.
        service->startFromMirrorWnd = true;
        std::vector<std::wstring> paths;
        for (const std::wstring& leaf : c.leaves) {
            paths.push_back(L"C:\\elsewhere\\" + leaf);
        }
        SetPaths(*service, paths);

        service->SendFileNotifyMid();

        std::vector<Posted> expected;
        for (const std::string& body : c.bodies) {
            expected.push_back({Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD, body, false});
        }
        EXPECT_EQ(Sends(), expected);
        // The mirror route measures no file, so the total size stays 0.
        EXPECT_EQ(service->sendTotalSize, 0u);
        DragDropService::Teardown();
    }
}

TEST_F(Outgoing, CancelBetweenChunksStopsAfterTheFirst)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->startFromMirrorWnd = true;
    const std::wstring a(786000, L'a');
    const std::wstring b(500, L'b');
    SetPaths(*service, {L"C:\\m\\" + a, L"C:\\m\\" + b, L"C:\\m\\c.txt"});
    // The hook runs after the first chunk is recorded, and the cancel it sets stops the chunk
    // holding c.txt from going out. The lambda holds its own reference to the service.
    afterSend = [service] { service->transferCanceled = true; };

    service->SendFileNotifyMid();

    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD, Names({a, b}, false), false}}));
}

TEST_F(Outgoing, OnlyReadableFilesOfAllowedTypesAreSentAndMeasured)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    const std::wstring folder = MakeFolder(L"pc2peer-mixed");
    const std::wstring sub = MakeSubfolder(folder, L"sub");
    const std::wstring a = MakeFile(folder, L"a.txt", 10);
    const std::wstring app = MakeFile(folder, L"app.exe", 3);
    const std::wstring gone = folder + L"\\gone.txt";
    const std::wstring c = MakeFile(folder, L"c.bin", 5);
    // The gone path is never created. Of the five paths, the folder lands in noSupportDirFiles and
    // the missing file in inaccessibleFiles, both by leaf name. The .exe is dropped and only
    // raises containsUnsupportedFile, so a.txt and c.bin remain.
    SetPaths(*service, {sub, a, gone, app, c});

    service->SendFileNotifyMid();

    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD,
                                             Names({L"a.txt", L"c.bin"}, true), false}}));
    // The service rewrites its path list to the files it kept, in their original order.
    EXPECT_EQ(Paths(*service), (std::vector<std::wstring>{a, c}));
    // The total covers the two kept files only: 10 + 5 = 15 bytes. The 3 bytes of the .exe are not
    // counted.
    EXPECT_EQ(service->sendTotalSize, 15u);
    EXPECT_TRUE(service->containsUnsupportedFile);
    std::lock_guard<std::mutex> guard(service->dataLock);
    EXPECT_EQ(service->sendFileNames, (std::vector<std::wstring>{L"a.txt", L"c.bin"}));
    EXPECT_EQ(service->noSupportDirFiles, std::vector<std::wstring>{L"sub"});
    EXPECT_EQ(service->inaccessibleFiles, std::vector<std::wstring>{L"gone.txt"});
}

// Sizes are read with a handle for attributes only: a file another program holds open
// without any sharing still counts.
TEST_F(Outgoing, AFileHeldOpenWithoutSharingIsStillMeasured)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    const std::wstring folder = MakeFolder(L"pc2peer-locked");
    const std::wstring locked = MakeFile(folder, L"locked.txt", 7);
    // Share mode 0 denies any other open that needs read or write access, and the holder keeps the
    // file that way until the test ends.
    UniqueHandle holder(CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(static_cast<bool>(holder));

    SetPaths(*service, {locked});
    service->SendFileNotifyMid();

    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PAD, Names({L"locked.txt"}, true),
                                             false}}));
    // The size is still found: 7 bytes.
    EXPECT_EQ(service->sendTotalSize, 7u);
}
