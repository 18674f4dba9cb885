// What one instance stores and relays for the other, for both instance kinds.
#include "ServiceFixture.h"

#include <functional>

namespace {

// These are the service fields each relay case sets before acting and checks afterwards; the
// defaults, all false and Idle, make {} mean the cleared state.
struct Flags {
    bool justTransitFromPC = false;
    bool pcDragNotified = false;
    bool mirrorDropSucceeded = false;
    bool startFromMirrorWnd = false;
    uint32_t dragState = Idle;
};

// Writes straight into the service fields, so a case can start from any combination without going
// through other methods.
void Apply(DragDropService& s, const Flags& f)
{
    s.justTransitFromPC = f.justTransitFromPC;
    s.pcDragNotified = f.pcDragNotified;
    s.mirrorDropSucceeded = f.mirrorDropSucceeded;
    s.startFromMirrorWnd = f.startFromMirrorWnd;
    s.dragState = f.dragState;
}

// One relay call with its starting flags, the single post expected and the flags left afterwards;
// each run uses only one of padId and phoneId.
struct RelayCase {
    const char* name;
    std::function<void(DragDropService&)> action;
    Flags before;
    // Expected post: target and the tablet / phone ids.
    int32_t target;
    int32_t padId;
    int32_t phoneId;
    std::string body;
    Flags after;
};

// Parameterised by isPad and run with 1 and 0, so every case is checked for both kinds.
class Relays : public ServiceFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Relays, PostTheRightMessageAndResetTheRightFlags)
{
    const uint32_t isPad = GetParam();
    // Transfer bodies are rebuilt: for input tokens A 1234 65536 1 info the post is 2 1234 0 A
    // 65536 1, then 1 when the transit flags were set or 0 when not, then info. No-space, cancel
    // and exception clear all four flags and return to Idle. The other relays leave the flags as
    // they were, except that a release of kind 1 sets justTransitFromPC. An empty no-space body is
    // read as 0.
    const std::vector<RelayCase> cases = {
        {"release kind 1 sets transit", [](DragDropService& s) { s.RelayNotifyDragRelease("1 nameA idB 5 6 7 txt\n"); },
         {}, 0x00490000, 0x00690016, 0x00690037, "1 nameA idB 5 6 7 txt\n", {true, false, false, false, Idle}},
        {"release kind 0 leaves transit", [](DragDropService& s) { s.RelayNotifyDragRelease("0 n i 1 0 2 t\n"); },
         {}, 0x00490000, 0x00690016, 0x00690037, "0 n i 1 0 2 t\n", {}},
        {"transfer with transit", [](DragDropService& s) { s.RelayNotifyDragTransfer("YS50eHQ= 1234 65536 1 info\n"); },
         {true, true, false, false, PcFileDragNotified}, 0x00490000, 0x00690012, 0x00690035,
         "2 1234 0 YS50eHQ= 65536 1 1 info\n", {true, true, false, false, PcFileDragNotified}},
        {"transfer without transit", [](DragDropService& s) { s.RelayNotifyDragTransfer("YQ== 9 1048576 0 =\n"); },
         {}, 0x00490000, 0x00690012, 0x00690035, "2 9 0 YQ== 1048576 0 0 =\n", {}},
        {"session info", [](DragDropService& s) { s.RelayNotifySessionInfo("peer-name peer-id 4096 txt\n"); },
         {}, 0x00490000, 0x00690016, 0x00690037, "3 peer-name peer-id 0 0 4096 txt\n", {}},
        {"no space after a PC drag", [](DragDropService& s) { s.RelayNotifyDragNoSpace("5000\n"); },
         {true, true, true, false, PcFileSending}, 0x00490000, 0x00690014, 0x00690036, "5000\n",
         {false, false, false, false, Idle}},
        {"no space after a mirror drop", [](DragDropService& s) { s.RelayNotifyDragNoSpace("77\n"); },
         {false, true, true, false, PeerFileDragging}, 0x00490000, 0x00690014, 0x00690036, "77\n",
         {false, false, false, false, Idle}},
        {"cancel", [](DragDropService& s) { s.RelayNotifyDragCancelTransfer("3\n"); },
         {true, true, true, false, PcFileSending}, 0x00490000, 0x0069000F, 0x00690034, "3\n",
         {false, false, false, false, Idle}},
        {"cancel of a drag the mirror window started", [](DragDropService& s) { s.RelayNotifyDragCancelTransfer("4\n"); },
         {false, false, false, true, PcFileSending}, 0x00490000, 0x0069000F, 0x00690034, "4\n",
         {false, false, false, false, Idle}},
        {"exception after a PC drag", [](DragDropService& s) { s.RelayNotifyDragException(); },
         {true, true, true, false, PcFileSending}, 0x00490000, 0x00690011, 0x0069003B, "",
         {false, false, false, false, Idle}},
        {"exception after a mirror drop", [](DragDropService& s) { s.RelayNotifyDragException(); },
         {false, true, true, false, PeerFileDragging}, 0x00490000, 0x00690011, 0x0069003B, "",
         {false, false, false, false, Idle}},
        {"file not supported", [](DragDropService& s) { s.RelayNotifyDragFileNotSupport(); }, {}, 0x00490000,
         0x00690012, 0x00690035, "4\n", {}},
        {"missing tokens read as defaults", [](DragDropService& s) { s.RelayNotifyDragNoSpace(""); }, {}, 0x00490000,
         0x00690014, 0x00690036, "0\n", {}},
    };
    for (const RelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<DragDropService> service = Init(isPad);
        ASSERT_NE(service, nullptr);
        // Cleared after Init, so only the post from this case's action is compared.
        posts.clear();
        Apply(*service, c.before);
        c.action(*service);
        // padId is expected when isPad is nonzero and phoneId otherwise.
        const std::vector<Posted> expected{{c.target, isPad != 0 ? c.padId : c.phoneId, c.body, false}};
        EXPECT_EQ(Posts(), expected);
        EXPECT_EQ(service->justTransitFromPC, c.after.justTransitFromPC);
        EXPECT_EQ(service->pcDragNotified, c.after.pcDragNotified);
        EXPECT_EQ(service->mirrorDropSucceeded, c.after.mirrorDropSucceeded);
        EXPECT_EQ(service->startFromMirrorWnd, c.after.startFromMirrorWnd);
        EXPECT_EQ(service->dragState, c.after.dragState);
        // Torn down for each case, so the next Init builds a fresh instance.
        DragDropService::Teardown();
    }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Relays, ::testing::Values(1u, 0u));

TEST_F(ServiceFixture, TransferCompleteClearsTransitAndMirrorIndependently)
{
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_NE(service, nullptr);
    service->justTransitFromPC = true;
    service->pcDragNotified = true;
    service->startFromMirrorWnd = true;
    service->dragFromMirror = true;
    service->dragState = PcFileSending;
    service->OnDragTransferComplete();
    EXPECT_FALSE(service->justTransitFromPC);
    EXPECT_FALSE(service->pcDragNotified);
    EXPECT_FALSE(service->startFromMirrorWnd);
    EXPECT_FALSE(service->dragFromMirror);
    EXPECT_EQ(service->dragState, Idle);

    // With every flag already cleared, a second call leaves PcFileSending unchanged; the move to
    // Idle happened only when the flags above were set.
    service->dragState = PcFileSending;
    service->OnDragTransferComplete();
    EXPECT_EQ(service->dragState, PcFileSending);
}

TEST_F(ServiceFixture, MirrorDragOfSizeZeroStoresOnlyTheInfo)
{
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_NE(service, nullptr);
    // A size of 0 stores only the info string: dragFromMirror stays false and the count 4 is
    // dropped.
    service->StoreMirrorDrag(0, 4, "info-a");
    EXPECT_FALSE(service->dragFromMirror);
    EXPECT_EQ(service->mirrorDragCount, 0u);
    EXPECT_EQ(service->mirrorDragInfo, "info-a");
    service->StoreMirrorDrag(2048, 4, "info-b");
    EXPECT_TRUE(service->dragFromMirror);
    EXPECT_EQ(service->mirrorDragSize, 2048u);
    EXPECT_EQ(service->mirrorDragCount, 4u);
    EXPECT_EQ(service->mirrorDragInfo, "info-b");
    service->ClearMirrorDrag();
    EXPECT_FALSE(service->dragFromMirror);
    EXPECT_EQ(service->mirrorDragSize, 0u);
}

TEST_F(ServiceFixture, CancelTwiceOnlyLogsTheSecondTime)
{
    std::shared_ptr<DragDropService> service = Init(0);
    ASSERT_NE(service, nullptr);
    service->transferInProcess = true;
    service->dragState = PcFileSending;
    service->CancelBasicModeFileTransfer();
    // The second cancel adds neither a post nor an engine command, so both calls together record
    // one post with body 0 and one cmd 5.
    service->CancelBasicModeFileTransfer();
    const std::vector<Posted> expected{{0x00490000, 0x00690034, "0", false}};
    EXPECT_EQ(Posts(), expected);
    EXPECT_TRUE(service->transferCanceled);
    EXPECT_EQ(service->dragState, Idle);
    const std::vector<std::string> commands{"cmd 5"};
    EXPECT_EQ(engineLog->Snapshot(), commands);
}

} // namespace
