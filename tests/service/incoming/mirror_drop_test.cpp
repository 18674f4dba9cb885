// A drop of the peer's files onto the suite's mirror window: the files go to the other peer
// through the mirror side, so the drop ends on the relay's word, never on local files.
#include "ReceiveWaitFixture.h"

#include "messages/MessageIds.h"

#include <functional>

namespace {

// The list end that each mirror test feeds to OnDragFileReceived: the names a.txt and b.txt,
// joined with '|' and passed through B64Names, then the fixed fields that kToAux repeats.
const std::string kListEnd = FileBody(2, 5, 0, B64Names(L"a.txt|b.txt"), 100, "=", 4096, 1, "info");
// The release result, which is always the first post in a mirror drop. ReleaseBody(1, true) gives
// "1 = = 0 1 0 =\n", the mirror form, because Releasing sets mirrorDropSucceeded before the drop
// begins.
const Posted kAsked{Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, ReleaseBody(1, true), false};
// The list end as it goes on to TARGET_NOTIFY_AUX: the same encoded names, then "100 4096 1 info"
// taken from kListEnd's last four fields, ending in a newline.
const Posted kToAux{Msg::TARGET_NOTIFY_AUX, Msg::MSG_NOTIFY_DRAG_TRANSFER,
                    B64Names(L"a.txt|b.txt") + " 100 4096 1 info\n", false};

} // namespace

// Every test here sets the relay silence limit back to 0 before and after it runs. The 700 ms that
// one test sets is static, so without this it would carry into the next test.
class MirrorDrop : public ReceiveWait {
protected:
    void SetUp() override
    {
        ReceiveWait::SetUp();
        DragDropService::SetRelaySilenceLimitMs(0);
    }

    void TearDown() override
    {
        DragDropService::SetRelaySilenceLimitMs(0);
        ReceiveWait::TearDown();
    }

    // Released over the mirror window, about to ask the peer for its files.
    std::shared_ptr<DragDropService> Releasing()
    {
        // The drop's setup comes from the ReceiveWait fixture. Setting mirrorDropSucceeded is what
        // sends the drop down the mirror path. A null service is returned as it is, so the
        // caller's ASSERT_NE stops the test.
        std::shared_ptr<DragDropService> service = Dropping();
        if (service) {
            service->mirrorDropSucceeded = true;
        }
        return service;
    }

    static std::vector<std::wstring> Names(DragDropService& service)
    {
        // Copies the list under dataLock, the same lock the tests hold around the service's path
        // fields. This keeps the read from racing with the thread that parsed the list end.
        std::lock_guard<std::mutex> guard(service.dataLock);
        return service.cachedFilePaths;
    }
};

TEST_F(MirrorDrop, EndsOnTheMirrorSidesSuccessWithoutLookingForLocalFiles)
{
    std::shared_ptr<DragDropService> service = Releasing();
    ASSERT_NE(service, nullptr);
    LogCapture log;
    // The callback plays both sides. At 100 ms the list end arrives, and at 200 ms the mirror side
    // reports success. ok is the drop's own result.
    const bool ok = DropWhile(service, [service] {
        Sleep(100);
        service->OnDragFileReceived(kListEnd);
        Sleep(100);
        service->OnDropMirrorWndSuccess();
    });
    // Neither name exists on this PC: they are the other peer's.
    EXPECT_TRUE(ok);
    EXPECT_FALSE(service->transferCanceled);
    EXPECT_FALSE(log.Contains(L"the transfer ended without all files"));
    // The kept entries are the bare names in list order, not paths under a cache folder.
    EXPECT_EQ(Names(*service), (std::vector<std::wstring>{L"a.txt", L"b.txt"}));
    // Only two posts are made: the ask and the forward to the aux side. Nothing goes to the engine
    // (see the next check), because the mirror side moves the files.
    EXPECT_EQ(Posts(), (std::vector<Posted>{kAsked, kToAux}));
    EXPECT_TRUE(EngineCommands().empty());
    EXPECT_EQ(FailuresShown().load(), 0);
}

TEST_F(MirrorDrop, AFailureOnEitherSideEndsTheDropCancelledAndReachesTheOtherSide)
{
    struct Case {
        const char* name;
        std::function<void(DragDropService&)> failure;
        Posted relayed;
    };
    const std::vector<Case> cases = {
        {"mirror side: no space", [](DragDropService& s) { s.RelayNotifyDragNoSpace("77\n"); },
         {Msg::TARGET_DRAG, Msg::MSG_NO_SPACE_PAD, "77\n", false}},
        {"mirror side: exception", [](DragDropService& s) { s.RelayNotifyDragException(); },
         {Msg::TARGET_DRAG, Msg::MSG_EXCEPTION_PAD, "", false}},
        {"mirror side: cancel", [](DragDropService& s) { s.RelayNotifyDragCancelTransfer("2\n"); },
         {Msg::TARGET_DRAG, Msg::MSG_CANCEL_TRANSFER_PAD, "2\n", false}},
        {"peer: cancel", [](DragDropService& s) { s.OnDragCancelTransfer("2"); },
         {Msg::TARGET_NOTIFY_AUX, Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, "2\n", false}},
        {"peer: exception", [](DragDropService& s) { s.OnDragException(); },
         {Msg::TARGET_NOTIFY_AUX, Msg::MSG_NOTIFY_DRAG_EXCEPTION, "", false}},
    };
    // Bounds the wait of a drop that nobody wakes.
    DragDropService::SetPeerSilenceLimitMs(3000);
    // Each case clears posts so that the expected list starts at kAsked. Each also takes a fresh
    // service and ends it with Teardown, so the next Releasing starts clean. The relayed body
    // differs by source: OnDragCancelTransfer("2") gains a newline, while the relay's "2\n" passes
    // through unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posts.clear();
        std::shared_ptr<DragDropService> service = Releasing();
        ASSERT_NE(service, nullptr);
        const bool ok = DropWhile(service, [service, &c] {
            Sleep(100);
            service->OnDragFileReceived(kListEnd);
            Sleep(100);
            c.failure(*service);
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(service->transferCanceled);
        // Three posts: the ask, the forwarded list end, and then the failure passed to the side
        // that did not report it.
        EXPECT_EQ(Posts(), (std::vector<Posted>{kAsked, kToAux, c.relayed}));
        EXPECT_FALSE(service->mirrorDropSucceeded);
        EXPECT_EQ(service->dragState.load(), static_cast<uint32_t>(Idle));
        // A failure reported by either side counts as a cancel, so no failure notice is shown.
        EXPECT_EQ(FailuresShown().load(), 0);
        DragDropService::Teardown();
    }
}

// The peer limit is 300 ms, yet the mirror side stays silent for 1200 ms after the list end. Here
// the relay limit is 0, and ok must still be true.
TEST_F(MirrorDrop, ARelayedTransferSlowerThanThePeerSilenceLimitCompletes)
{
    DragDropService::SetPeerSilenceLimitMs(300);
    std::shared_ptr<DragDropService> service = Releasing();
    ASSERT_NE(service, nullptr);
    const bool ok = DropWhile(service, [service] {
        Sleep(100);
        service->OnDragFileReceived(kListEnd);
        // The mirror side moves the files and says nothing meanwhile.
        Sleep(1200);
        service->OnDropMirrorWndSuccess();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(FailuresShown().load(), 0);
    EXPECT_EQ(Posts(), (std::vector<Posted>{kAsked, kToAux}));
}

TEST_F(MirrorDrop, ARelaySilentPastItsOwnLimitIsGivenUpAsWhatItIs)
{
    DragDropService::SetPeerSilenceLimitMs(300);
    DragDropService::SetRelaySilenceLimitMs(700);
    std::shared_ptr<DragDropService> service = Releasing();
    ASSERT_NE(service, nullptr);
    LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = DropWhile(service, [service] {
        Sleep(100);
        service->OnDragFileReceived(kListEnd);
        // Any word of the relay restarts its limit.
        for (int i = 0; i < 4; ++i) {
            Sleep(350);
            service->RelayNotifySessionInfo("peer-name peer-id 4096 t\n");
        }
    });
    EXPECT_FALSE(ok);
    // The wait must last at least 2200 ms. The list end arrives at 100 ms, the four session
    // messages arrive 350 ms apart (the last at 1500 ms), and then come 700 ms of relay silence.
    // Each 350 ms gap exceeds the 300 ms peer limit, so the checks that follow confirm that only
    // the relay limit ended the drop.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100 + 4 * 350 + 700));
    EXPECT_TRUE(service->transferCanceled);
    EXPECT_EQ(service->dragState.load(), static_cast<uint32_t>(Idle));
    EXPECT_EQ(FailuresShown().load(), 1);
    EXPECT_TRUE(log.Contains(L"DRAGDROP - the mirror window's relay said nothing for 700 ms, cancel the drop!"));
    EXPECT_FALSE(log.Contains(L"no word from the peer"));
    const std::vector<Posted> all = Posts();
    ASSERT_GE(all.size(), 2u);
    // The last two posts are the cancels. The pad side gets "0" with no newline, and the aux side
    // gets "0\n".
    EXPECT_EQ(std::vector<Posted>(all.end() - 2, all.end()),
              (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_CANCEL_TRANSFER_PAD, "0", false},
                                   {Msg::TARGET_NOTIFY_AUX, Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, "0\n", false}}));
    // No transfer of ours runs: the engine is left alone.
    EXPECT_TRUE(EngineCommands().empty());
}

TEST_F(MirrorDrop, OnlySafeLeafNamesAreKeptAndEveryOtherIsLogged)
{
    const std::vector<std::wstring> hostile = {
        L"\\\\host\\share\\x.txt", L"//host/share/x.txt", L"\\\\?\\C:\\x.txt", L"\\\\.\\PhysicalDrive0",
        L"C:\\Windows\\win.ini",   L"C:x.txt",            L"\\x.txt",          L"/etc/passwd",
        L"sub\\x.txt",             L"..",                 L".",                L"CON",
        L"nul.txt",                L"COM1",               L"lpt9.log",         L"CONIN$",
        L"a.txt:evil",             L"a.txt::$DATA",       L"a.",               L"b ",
        L"x\ty.txt",               std::wstring(5000, L'n'),
    };
    const std::vector<std::wstring> safe = {L"a.txt", L"b c.txt", L"r\u00e9sum\u00e9.pdf", L".hidden",
                                            L"report.v2.txt"};
    std::wstring joined;
    // This interleaves the lists while safe names remain. For i=0 the result is
    // "\\\\host\\share\\x.txt|a.txt", and i=1 appends "|//host/share/x.txt|b c.txt". After the
    // fifth safe name, only hostile names follow.
    for (size_t i = 0; i < hostile.size(); ++i) {
        // Safe names between the hostile ones: each is judged on its own.
        joined += (i == 0 ? L"" : L"|") + hostile[i] + (i < safe.size() ? L"|" + safe[i] : L"");
    }
    std::shared_ptr<DragDropService> service = Releasing();
    ASSERT_NE(service, nullptr);
    LogCapture log;
    // The parse is called directly, with no drop running.
    service->PraseReceivedFileListEndNames(B64Names(joined));
    EXPECT_EQ(Names(*service), safe);
    // Log indexes count every name in the joined list. Name 0 is the first hostile entry and is
    // logged. Name 1 is a.txt, which is kept and so is not logged.
    EXPECT_TRUE(log.Contains(L"DRAGDROP - mirror drop name 0 is not a plain file name, left out"));
    EXPECT_FALSE(log.Contains(L"DRAGDROP - mirror drop name 1 is not"));
}

TEST_F(MirrorDrop, RelayMessagesDoNotKeepAnOrdinaryDropWaiting)
{
    DragDropService::SetPeerSilenceLimitMs(400);
    // Dropping, not Releasing: mirrorDropSucceeded stays false, so relay messages must not count
    // as word from the peer.
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    LogCapture log;
    constexpr int kMessages = 20;
    int sent = 0;
    const bool ok = DropWhile(service, [service, &sent] {
        // Talks every 150 ms for 3 s, or until the drop has given up.
        while (sent < kMessages && service->dragState == PeerFileDragging) {
            Sleep(150);
            service->RelayNotifySessionInfo("peer-name peer-id 4096 t\n");
            ++sent;
        }
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Contains(L"DRAGDROP - no word from the peer for 400 ms, cancel the drop!"));
    // The drop gave up while the other instance was still talking.
    EXPECT_LT(sent, kMessages);
}
