// The peer's cancel, exception and no-space reports, by route and instance kind.
#include "../state/ServiceFixture.h"

#include "messages/MessageIds.h"

#include <functional>

namespace {

// The service flags a case sets before its operation and expects afterwards; the defaults are an
// own, idle route in PcFileSending.
struct Route {
    bool justTransitFromPC = false;
    bool pcDragNotified = false;
    bool startFromMirrorWnd = false;
    bool dragFromMirror = false;
    bool transferInProcess = false;
    uint32_t dragState = PcFileSending;
};

// One call to the no-space dialog; the global list is cleared at the start of each test run.
struct NoSpaceCall {
    uint64_t size;
    uint32_t direction;
};
std::vector<NoSpaceCall> g_noSpaceCalls;
void RecordNoSpace(uint64_t size, uint32_t direction) { g_noSpaceCalls.push_back({size, direction}); }

// Where the single expected post goes; None means nothing is posted at all.
enum class Target { None, OtherInstance, Mirror, Peer };

// padId or phoneId is picked by the isPad parameter; `engine` lists only the commands added to the
// engine log by `op`.
struct OpCase {
    const char* name;
    std::function<void(DragDropService&)> op;
    Route before;
    Target target;
    int32_t padId;
    int32_t phoneId;
    std::string body;
    Route after;
    std::vector<std::string> engine; // commands the engine received
    bool noSpaceDialog;
    bool transferCanceled;
};

// Passed through from the PC; the mirror drag; an own transfer that is open; an own route without
// a transfer; and the state with every flag cleared and Idle.
const Route kTransit{true, true, false, false, false, PcFileSending};
const Route kMirror{false, false, true, true, false, PcFileSending};
const Route kOwnOpen{false, false, false, false, true, PcFileSending};
const Route kOwnIdle{false, false, false, false, false, PcFileSending};
const Route kReset{false, false, false, false, false, Idle};

// Fixed arguments: the cancel carries "7", the no-space report the size "123456789012".
void Cancel(DragDropService& s) { s.OnDragCancelTransfer("7"); }
void Exception(DragDropService& s) { s.OnDragException(); }
void NoSpace(DragDropService& s) { s.OnDragNoSpace("123456789012"); }

// Passed-through routes post the argument plus "\n" to the other instance, mirror routes post a
// single space to the mirror, and an open own transfer sends "0" to the peer with engine command 5
// and transferCanceled. An own no-space posts nothing but runs command 5 and the dialog, and
// leaves transferInProcess set while the state goes to Idle.
const OpCase kCases[] = {
    {"cancel, passed through", Cancel, kTransit, Target::OtherInstance, Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER,
     Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, "7\n", kReset, {}, false, false},
    {"cancel, mirror drag", Cancel, kMirror, Target::Mirror, Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER,
     Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, " ", kReset, {}, false, false},
    {"cancel, own transfer", Cancel, kOwnOpen, Target::Peer, Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE,
     "0", kReset, {"cmd 5"}, false, true},
    {"exception, passed through", Exception, kTransit, Target::OtherInstance, Msg::MSG_NOTIFY_DRAG_EXCEPTION,
     Msg::MSG_NOTIFY_DRAG_EXCEPTION, "", kReset, {}, false, false},
    {"exception, mirror drag", Exception, kMirror, Target::Mirror, Msg::MSG_NOTIFY_DRAG_EXCEPTION,
     Msg::MSG_NOTIFY_DRAG_EXCEPTION, " ", kReset, {}, false, false},
    {"exception, own transfer", Exception, kOwnOpen, Target::Peer, Msg::MSG_CANCEL_TRANSFER_PAD,
     Msg::MSG_CANCEL_TRANSFER_PHONE, "0", kReset, {"cmd 5"}, false, true},
    // No transfer open: the cancel is refused, so nothing moves.
    {"exception, own without transfer", Exception, kOwnIdle, Target::None, 0, 0, "", kOwnIdle, {}, false, false},
    {"no space, passed through", NoSpace, kTransit, Target::OtherInstance, Msg::MSG_NOTIFY_DRAG_NO_SPACE,
     Msg::MSG_NOTIFY_DRAG_NO_SPACE, "123456789012\n", kReset, {}, false, false},
    {"no space, mirror drag", NoSpace, kMirror, Target::Mirror, Msg::MSG_NOTIFY_DRAG_NO_SPACE,
     Msg::MSG_NOTIFY_DRAG_NO_SPACE, " ", kReset, {}, false, false},
    {"no space, own transfer", NoSpace, kOwnOpen, Target::None, 0, 0, "",
     Route{false, false, false, false, true, Idle}, {"cmd 5"}, true, false},
    // Passed through wins over the mirror route; the drag is over, so no origin flag is left.
    {"no space, passed through and mirror", NoSpace, Route{true, true, true, true, false, PcFileSending},
     Target::OtherInstance, Msg::MSG_NOTIFY_DRAG_NO_SPACE, Msg::MSG_NOTIFY_DRAG_NO_SPACE, "123456789012\n",
     kReset, {}, false, false},
};

// The parameter is (isPad, case index); Combine runs every case for both 1 and 0, so 11 cases give
// 22 tests.
class TransferOps : public ServiceFixture, public ::testing::WithParamInterface<std::tuple<uint32_t, size_t>> {};

TEST_P(TransferOps, RouteByOriginAndResetTheirFlags)
{
    const uint32_t isPad = std::get<0>(GetParam());
    const OpCase& c = kCases[std::get<1>(GetParam())];
    SCOPED_TRACE(c.name);
    auto service = Init(isPad);
    ASSERT_TRUE(service);
    g_noSpaceCalls.clear();
    service->progressCallbacks.noSpaceDialog = RecordNoSpace;
    // A known total so the dialog's size argument can be checked against it.
    service->sendTotalSize = 5000000;
    service->justTransitFromPC = c.before.justTransitFromPC;
    service->pcDragNotified = c.before.pcDragNotified;
    service->startFromMirrorWnd = c.before.startFromMirrorWnd;
    service->dragFromMirror = c.before.dragFromMirror;
    service->transferInProcess = c.before.transferInProcess;
    service->dragState = c.before.dragState;
    // Taken before the operation so that only the commands the operation adds are compared, not
    // those logged during Init.
    const size_t engineBefore = engineLog->Snapshot().size();

    c.op(*service);

    std::vector<Posted> expected;
    // Pad and phone instances use different message ids for the same report, except where both
    // columns of the table agree.
    const int32_t id = isPad != 0 ? c.padId : c.phoneId;
    switch (c.target) {
    case Target::OtherInstance:
        // Passed-through reports go to the notify target of the instance's own kind.
        expected.push_back({isPad != 0 ? Msg::TARGET_NOTIFY_PAD : Msg::TARGET_NOTIFY_PHONE, id, c.body, false});
        break;
    case Target::Mirror:
        expected.push_back({Msg::TARGET_NOTIFY_MIRROR, id, c.body, false});
        break;
    case Target::Peer:
        expected.push_back({Msg::TARGET_DRAG, id, c.body, false});
        break;
    case Target::None:
        break;
    }
    EXPECT_EQ(Posts(), expected);
    const std::vector<std::string> engine = engineLog->Snapshot();
    EXPECT_EQ(std::vector<std::string>(engine.begin() + static_cast<std::ptrdiff_t>(engineBefore), engine.end()),
              c.engine);
    EXPECT_EQ(service->justTransitFromPC.load(), c.after.justTransitFromPC);
    EXPECT_EQ(service->pcDragNotified.load(), c.after.pcDragNotified);
    EXPECT_EQ(service->startFromMirrorWnd.load(), c.after.startFromMirrorWnd);
    EXPECT_EQ(service->dragFromMirror.load(), c.after.dragFromMirror);
    EXPECT_EQ(service->transferInProcess.load(), c.after.transferInProcess);
    EXPECT_EQ(service->dragState.load(), c.after.dragState);
    EXPECT_EQ(service->transferCanceled.load(), c.transferCanceled);
    // An own no-space report must open the dialog exactly once, with sendTotalSize and direction
    // 0.
    if (c.noSpaceDialog) {
        ASSERT_EQ(g_noSpaceCalls.size(), 1u);
        EXPECT_EQ(g_noSpaceCalls[0].size, 5000000u);
        EXPECT_EQ(g_noSpaceCalls[0].direction, 0u);
    } else {
        EXPECT_TRUE(g_noSpaceCalls.empty());
    }
}

// Values(1u, 0u) covers the pad and phone kinds; Range spans every row of kCases.
INSTANTIATE_TEST_SUITE_P(BothKinds, TransferOps,
                         ::testing::Combine(::testing::Values(1u, 0u),
                                            ::testing::Range<size_t>(0, sizeof(kCases) / sizeof(kCases[0]))));

} // namespace
