// The hub's routing decisions without pipes: who receives a frame and with which header.
#include "core/HubRouter.h"

#include <gtest/gtest.h>

namespace {

using IpcWire::HubRouter;
using Note = HubRouter::Note;

IpcWire::Header Frame(uint16_t kind, uint32_t target, uint32_t seq = 0, uint32_t source = 0)
{
    IpcWire::Header h;
    h.kind = kind;
    h.target = target;
    h.seq = seq;
    h.source = source;
    h.msgId = 0x00690013;
    return h;
}

TEST(HubRouter, FrameReachesOnlyTheRegisteredModuleWithTheSendersOwnSource)
{
    HubRouter router;
    EXPECT_EQ(router.OnFrame(1, Frame(IpcWire::KindRegister, 0x00490000, 5), 0).note, Note::Registered);
    EXPECT_EQ(router.OnFrame(2, Frame(IpcWire::KindRegister, 0x00690000), 0).note, Note::Registered);
    // A forged source is replaced by the sender's first registered number.
    const HubRouter::Decision d = router.OnFrame(2, Frame(IpcWire::KindPost, 0x00490001, 9, 0x00510000), 0);
    EXPECT_EQ(d.sendTo, 1u);
    EXPECT_TRUE(d.withBody);
    EXPECT_EQ(d.header.source, 0x00690000u);
    EXPECT_EQ(d.header.seq, 0u);
    // A sender with no registration sends as 0.
    EXPECT_EQ(router.OnFrame(3, Frame(IpcWire::KindPost, 0x00490000, 0, 0x00690000), 0).header.source, 0u);
    // Nobody registered for 0x51: the post is dropped, the request answered with status 1.
    EXPECT_EQ(router.OnFrame(2, Frame(IpcWire::KindPost, 0x00510000), 0).note, Note::PostDropped);
    const HubRouter::Decision none = router.OnFrame(2, Frame(IpcWire::KindRequest, 0x00510000, 44), 0);
    EXPECT_EQ(none.note, Note::NoTarget);
    EXPECT_EQ(none.sendTo, 2u);
    EXPECT_EQ(none.header.status, IpcWire::StatusNoTarget);
    EXPECT_EQ(none.header.seq, 44u);
    EXPECT_FALSE(none.withBody);
}

TEST(HubRouter, OnlyTheAskedConnectionAnswersAndTheAnswerGoesToTheRequester)
{
    HubRouter router;
    router.OnFrame(1, Frame(IpcWire::KindRegister, 0x00490000), 0);
    router.OnFrame(2, Frame(IpcWire::KindRegister, 0x00690000), 0);
    const HubRouter::Decision ask = router.OnFrame(2, Frame(IpcWire::KindRequest, 0x00490000, 77), 0);
    ASSERT_EQ(ask.sendTo, 1u);
    const uint32_t hubSeq = ask.header.seq;
    // Another connection cannot answer for the target.
    EXPECT_EQ(router.OnFrame(3, Frame(IpcWire::KindReply, 0, hubSeq), 0).note, Note::ReplyDropped);
    IpcWire::Header answer = Frame(IpcWire::KindReply, 0, hubSeq);
    answer.status = 9;
    const HubRouter::Decision back = router.OnFrame(1, answer, 0);
    EXPECT_EQ(back.sendTo, 2u);
    EXPECT_EQ(back.header.seq, 77u);
    EXPECT_EQ(back.header.source, 0x00490000u);
    EXPECT_EQ(back.header.status, IpcWire::StatusTargetGone);
    // Answered once only.
    EXPECT_EQ(router.OnFrame(1, Frame(IpcWire::KindReply, 0, hubSeq), 0).note, Note::ReplyDropped);
    EXPECT_EQ(router.PendingCount(), 0u);
}

TEST(HubRouter, AnEndedConnectionLeavesNoRouteAndItsRequestersAreTold)
{
    HubRouter router;
    router.OnFrame(1, Frame(IpcWire::KindRegister, 0x00490000), 0);
    router.OnFrame(1, Frame(IpcWire::KindRegister, 0x00510000), 0);
    router.OnFrame(2, Frame(IpcWire::KindRegister, 0x00690000), 0);
    router.OnFrame(2, Frame(IpcWire::KindRequest, 0x00490000, 11), 0);
    router.OnFrame(1, Frame(IpcWire::KindRequest, 0x00690000, 12), 0); // asked by the one that ends
    router.OnFrame(1, Frame(IpcWire::KindRequest, 0x00490000, 13), 0); // asked of itself
    const auto orphans = router.Disconnect(1);
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].requester, 2u);
    EXPECT_EQ(orphans[0].seq, 11u);
    EXPECT_EQ(router.PendingCount(), 0u);
    EXPECT_EQ(router.RouteOf(0x0049), 0u);
    EXPECT_EQ(router.RouteOf(0x0051), 0u);
    EXPECT_EQ(router.OnFrame(2, Frame(IpcWire::KindPost, 0x00490000), 0).note, Note::PostDropped);
    // A later registration of the same number by another connection replaces the earlier one.
    router.OnFrame(3, Frame(IpcWire::KindRegister, 0x00490000), 0);
    EXPECT_EQ(router.OnFrame(4, Frame(IpcWire::KindRegister, 0x00490000), 0).note, Note::Replaced);
    EXPECT_EQ(router.RouteOf(0x0049), 4u);
}

TEST(HubRouter, SequenceNumbersSkipZeroWhenTheyWrap)
{
    HubRouter router(0xFFFFFFFFu);
    router.OnFrame(1, Frame(IpcWire::KindRegister, 0x00490000), 0);
    EXPECT_EQ(router.OnFrame(2, Frame(IpcWire::KindRequest, 0x00490000, 1), 0).header.seq, 0xFFFFFFFFu);
    EXPECT_EQ(router.OnFrame(2, Frame(IpcWire::KindRequest, 0x00490000, 2), 0).header.seq, 1u);
}

TEST(HubRouter, OldUnansweredRequestsAreForgotten)
{
    HubRouter router(1024 - 1);
    router.OnFrame(1, Frame(IpcWire::KindRegister, 0x00490000), 0);
    router.OnFrame(2, Frame(IpcWire::KindRequest, 0x00490000, 1), 0); // never answered
    // The sweep runs when the hub's number reaches a multiple of 1024.
    router.OnFrame(2, Frame(IpcWire::KindRequest, 0x00490000, 2), HubRouter::kPendingLifetimeMs + 1);
    EXPECT_EQ(router.PendingCount(), 1u);
}

} // namespace
