// Routing through the hub: which client receives a frame, what it sees, and the
// answers to requests.
#include "ipc_test_support.h"

namespace ipctest {
namespace {

class IpcRouting : public HubTest {};

TEST_F(IpcRouting, PostsReachOnlyTheClientRegisteredForTheTargetModule)
{
    Inbox dragInbox, progressInbox;
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    // A module is added after connecting, and the test waits again before any post is made to it.
    drag->AddModule(kNotifyPhone);
    ASSERT_TRUE(drag->WaitConnected(10000));
    auto progress = Connect(kProgress);
    // 0x00690013 is registered on both clients, so which one receives it depends on the target
    // alone.
    for (int32_t id : {0x00690013, 0x00700001, 0x0051002B}) {
        drag->RegisterMessageCallback(id, dragInbox.Handler());
    }
    progress->RegisterMessageCallback(0x00590001, progressInbox.Handler());
    progress->RegisterMessageCallback(0x00690013, progressInbox.Handler());

    struct Case {
        int32_t target;
        int32_t msgId;
        bool flag;
        Inbox* expected;
    };
    // Each case names the target, msgId, flag and the inbox that must receive it. Case 1 also
    // shows that the target field arrives unchanged, low bits included.
    const Case cases[] = {
        {0x00490000, 0x00690013, false, &dragInbox},
        {0x0049ABCD, 0x00690013, true, &dragInbox}, // low 16 bits of the target do not route
        {0x00700000, 0x00700001, false, &dragInbox}, // a module added after connecting
        {0x00590000, 0x00590001, true, &progressInbox},
    };
    size_t dragCount = 0, progressCount = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        std::string body = "case " + std::to_string(i) + "\n";
        ASSERT_TRUE(Post(*host, c.target, c.msgId, body, c.flag));
        // Each inbox has its own running count. For example, the third case waits for dragInbox to
        // reach 3.
        size_t& count = c.expected == &dragInbox ? dragCount : progressCount;
        ASSERT_TRUE(c.expected->WaitCount(++count));
        Delivery d = c.expected->Items().back();
        EXPECT_EQ(d.body, body);
        EXPECT_EQ(d.msgId, c.msgId);
        EXPECT_EQ(d.target, c.target);
        EXPECT_EQ(d.source, kHostPad << 16);
        EXPECT_EQ(d.flag, c.flag);
        EXPECT_FALSE(d.isRequest);
    }
    // Nothing strayed: a last request to each client proves their queues are drained.
    std::string reply;
    // Each request queues behind the posts to its client, so once both are answered, any stray
    // post would already show in the counts.
    EXPECT_TRUE(Send(*host, 0x00490000, 0x00690013, "end", reply, 10000));
    EXPECT_TRUE(Send(*host, 0x00590000, 0x00590001, "end", reply, 10000));
    EXPECT_EQ(dragInbox.Count(), dragCount + 1);
    EXPECT_EQ(progressInbox.Count(), progressCount + 1);
}

TEST_F(IpcRouting, SourceIsSetByTheHubNotTakenFromTheSender)
{
    Inbox inbox;
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690017, inbox.Handler());

    RawClient registered(pipe);
    // This raw client registers as 0x0077. The hub then stamps the source as 0x00770000 whatever
    // the frame claims.
    ASSERT_TRUE(registered.Register(0x0077));
    RawFrame forged;
    forged.kind = 2;
    forged.source = 0x00690000;
    forged.target = 0x00490000;
    forged.msgId = 0x00690017;
    forged.body = "a";
    forged.bodyLength = 1;
    ASSERT_TRUE(registered.Write(forged.Bytes()));
    ASSERT_TRUE(inbox.WaitCount(1));
    EXPECT_EQ(inbox.Items()[0].source, 0x00770000);

    // A client that never registered gets source 0.
    RawClient anonymous(pipe);
    ASSERT_TRUE(anonymous.Connected());
    forged.body = "b";
    ASSERT_TRUE(anonymous.Write(forged.Bytes()));
    ASSERT_TRUE(inbox.WaitCount(2));
    EXPECT_EQ(inbox.Items()[1].source, 0);
}

TEST_F(IpcRouting, RequestIsAnsweredWithTheHandlersReplyOrAnEmptyOne)
{
    Inbox inbox;
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690026, inbox.Handler([&](TagIPCMessageItem& item) {
        // Replies "1" to the body "1" and "0" to anything else.
        drag->SetReply(std::string(item.body, item.bodyLength) == "1" ? "1" : "0");
    }));
    drag->RegisterMessageCallback(0x00690025, inbox.Handler());

    std::string reply = "stale";
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690026, "1", reply, 10000));
    EXPECT_EQ(reply, "1");
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690026, "2", reply, 10000));
    EXPECT_EQ(reply, "0");
    // No SetReply: answered, empty.
    reply = "stale";
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690025, "2 0 0", reply, 10000));
    EXPECT_EQ(reply, "");
    // No handler for the id at all: still answered.
    reply = "stale";
    // An id with no handler still gets an empty answer. Nothing is recorded for it, so items holds
    // only the three requests that had handlers.
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00691234, "x", reply, 10000));
    EXPECT_EQ(reply, "");

    auto items = inbox.Items();
    ASSERT_EQ(items.size(), 3u);
    for (const auto& d : items) {
        EXPECT_TRUE(d.isRequest);
        EXPECT_EQ(d.source, kHostPad << 16);
        EXPECT_EQ(d.target, 0x00490000);
    }
}

TEST_F(IpcRouting, SetReplyOutsideARequestHasNoEffectOnLaterReplies)
{
    Inbox inbox;
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690013, inbox.Handler([&](TagIPCMessageItem&) { drag->SetReply("leak"); }));
    drag->RegisterMessageCallback(0x00690025, inbox.Handler());
    // Neither this call nor the SetReply in the post handler may carry over into a later request's
    // answer.
    drag->SetReply("leak"); // not inside a handler

    ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "post"));
    ASSERT_TRUE(inbox.WaitCount(1));
    std::string reply = "stale";
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690025, "q", reply, 10000));
    EXPECT_EQ(reply, "");
}

TEST_F(IpcRouting, EmptyBodiesArriveAsNullBodyWithLengthZero)
{
    Inbox inbox;
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690010, inbox.Handler());

    TagIPCMessageItem item;
    item.target = 0x00490000;
    item.msgId = 0x00690010;
    const char notEmpty[] = "x";
    item.body = notEmpty; // a pointer with length 0 still means no body
    item.bodyLength = 0;
    // Two posts and one request, all with length 0; each must arrive as a null body.
    ASSERT_TRUE(host->PostIPCMessage(item));
    item.body = nullptr;
    ASSERT_TRUE(host->PostIPCMessage(item));
    TagIPCMessageItemRecv recv;
    recv.reply = "stale";
    ASSERT_TRUE(host->SendIPCMessage(item, 0x00690010, recv, 10000));
    EXPECT_EQ(recv.reply, "");

    ASSERT_TRUE(inbox.WaitCount(3));
    for (const auto& d : inbox.Items()) {
        EXPECT_TRUE(d.nullBody);
        EXPECT_EQ(d.bodyLength, 0);
    }
}

TEST_F(IpcRouting, BodiesUpToEightMebibytesPassAndLongerOnesAreRefused)
{
    Inbox inbox;
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690013, inbox.Handler());
    drag->RegisterMessageCallback(0x00690026, inbox.Handler([&](TagIPCMessageItem& item) {
        drag->SetReply(std::string(item.body, item.bodyLength));
    }));

    // 8u << 20 is 8,388,608 bytes, the largest body that passes.
    std::string big(8u << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // Byte i is (i * 131) >> 7, truncated to char. For example, i = 0 gives 0 and i = 1 gives
        // 1. The bytes vary along the whole body, so a lost, moved or altered byte fails the
        // comparison.
        big[i] = static_cast<char>((i * 131) >> 7);
    }
    ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, big));
    ASSERT_TRUE(inbox.WaitCount(1, 30s));
    EXPECT_TRUE(inbox.Items()[0].body == big);

    std::string reply;
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690026, big, reply, 30000));
    EXPECT_TRUE(reply == big);

    // One byte over the limit: the post and the request are both refused.
    std::string tooBig(big.size() + 1, 'x');
    EXPECT_FALSE(Post(*host, 0x00490000, 0x00690013, tooBig));
    EXPECT_FALSE(Send(*host, 0x00490000, 0x00690026, tooBig, reply, 1000));
    // The refusal did not cost the connection.
    EXPECT_TRUE(host->IsConnected());
    ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "small"));
    // The inbox already holds the big post and the echo request, so "small" is item 2. Neither
    // refused frame arrived.
    ASSERT_TRUE(inbox.WaitCount(3));
    EXPECT_EQ(inbox.Items()[2].body, "small");
}

TEST_F(IpcRouting, PostToNobodyIsDroppedAndLogged)
{
    Inbox inbox;
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690013, inbox.Handler());

    // A post to a target no one registered still succeeds for the sender; the hub drops it and
    // reports PostDropped.
    EXPECT_TRUE(Post(*host, 0x00AA0000, 0x00690013, "lost"));
    EXPECT_TRUE(events.WaitFor(IpcHub::Event::PostDropped));
    ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "found"));
    ASSERT_TRUE(inbox.WaitCount(1));
    EXPECT_EQ(inbox.Items()[0].body, "found");
    // The count of 1 shows that "lost" went to no client.
    EXPECT_EQ(inbox.Count(), 1u);
}

TEST_F(IpcRouting, RequestToNobodyFailsAtOnce)
{
    auto host = Connect(kHostPad);
    std::string reply = "stale";
    auto start = Clock::now();
    // A 30 s limit, so failing in under 15 s shows that the hub answered the request.
    EXPECT_FALSE(Send(*host, 0x00AA0000, 0x00690026, "1", reply, 30000));
    // Answered with "no such target" rather than left to the time limit.
    EXPECT_LT(Clock::now() - start, 15s);
    EXPECT_EQ(reply, "");
    // The hub reports that the request had no target.
    EXPECT_TRUE(events.WaitFor(IpcHub::Event::NoTarget));
}

} // namespace
} // namespace ipctest
