// The client's delivery queue is bounded in bytes: while a handler holds the delivery
// thread, posts past the bound are dropped and requests refused at once with status 2,
// each run of refusals logged once; once the queue drains, everything is taken again.
#include "ipc_test_support.h"

#include "support/LogCapture.h"

#include <atomic>

namespace ipctest {
namespace {

constexpr int32_t kHold = 0x00690001;
constexpr int32_t kBig = 0x00690002;
constexpr int32_t kAsk = 0x00690003;
// With its 32-byte header, each frame takes an eighth of the 32 MiB bound.
constexpr uint32_t kBody = (8u << 20) - 32;

RawFrame BigPost(char fill)
{
    RawFrame f;
    f.kind = 2;
    f.target = static_cast<uint32_t>(kDrag) << 16;
    f.msgId = kBig;
    f.body = std::string(kBody, fill);
    f.bodyLength = kBody;
    return f;
}

TEST_F(HubTest, AFullDeliveryQueueDropsPostsAndRefusesRequestsUntilItDrains)
{
    ScopedHandle holding(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Inbox inbox;
    std::atomic<int> asked{0};
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(kHold, inbox.Handler([&](TagIPCMessageItem&) {
        SetEvent(holding.get());
        WaitForSingleObject(release.get(), 60000);
    }));
    drag->RegisterMessageCallback(kBig, inbox.Handler());
    drag->RegisterMessageCallback(kAsk, [&](TagIPCMessageItem&) {
        ++asked;
        drag->SetReply("answered");
    });

    RawClient sender(pipe);
    ASSERT_TRUE(sender.Register(static_cast<uint16_t>(kHostPad)));
    RawFrame hold;
    hold.kind = 2;
    hold.target = static_cast<uint32_t>(kDrag) << 16;
    hold.msgId = kHold;
    ASSERT_TRUE(sender.Write(hold.Bytes()));
    ASSERT_EQ(WaitForSingleObject(holding.get(), 10000), WAIT_OBJECT_0);

    LogCapture log;
    // Four such frames fill the queue exactly; the fifth does not fit, nor does the request.
    for (char fill : {'a', 'b', 'c', 'd', 'e'}) {
        ASSERT_TRUE(sender.Write(BigPost(fill).Bytes()));
    }
    RawFrame ask;
    ask.kind = 3;
    ask.target = static_cast<uint32_t>(kDrag) << 16;
    ask.msgId = kAsk;
    ask.seq = 500;
    ASSERT_TRUE(sender.Write(ask.Bytes()));
    // Answered while the handler still holds the thread: refused, not queued.
    RawFrame reply;
    ASSERT_EQ(sender.ReadFrame(reply, 20s), ReadResult::Ok);
    EXPECT_EQ(reply.kind, 4);
    EXPECT_EQ(reply.seq, 500u);
    EXPECT_EQ(reply.status, 2);
    EXPECT_TRUE(reply.body.empty());
    EXPECT_EQ(log.Count(4, L"delivery queue full"), 1u);

    SetEvent(release.get());
    ASSERT_TRUE(inbox.WaitCount(5, 30s));
    // Room again: taken and delivered, after what was queued.
    ASSERT_TRUE(sender.Write(BigPost('f').Bytes()));
    ASSERT_TRUE(inbox.WaitCount(6, 30s));

    const std::vector<Delivery> got = inbox.Items();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].msgId, kHold);
    std::string order;
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i].msgId, kBig);
        EXPECT_EQ(got[i].body.size(), kBody);
        order += got[i].body.empty() ? '?' : got[i].body[0];
    }
    EXPECT_EQ(order, "abcdf");
    EXPECT_EQ(asked.load(), 0) << "a refused request ran later";
    EXPECT_EQ(log.Count(4, L"delivery queue full"), 1u);
    EXPECT_EQ(log.Count(3, L"2 messages were refused"), 1u);
}

} // namespace
} // namespace ipctest
