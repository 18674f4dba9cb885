// Order and progress through the hub when writes race: the hub writes a frame from the
// routing thread when nothing waits ahead of it and queues it otherwise, and a client
// writes from the calling thread; neither may reorder one sender's frames, and a target
// that does not read may not hold up anyone else.
#include "ipc_test_support.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

namespace ipctest {
namespace {

class IpcOrdering : public HubTest {};

constexpr int32_t kPostId = 0x00690013;
constexpr int32_t kEchoId = 0x00690026;

// "<sender> <n> " followed by padding; every seventh body is large enough to fill the
// hub's pipe buffer, so some writes complete at once and others are finished or queued.
std::string Numbered(int sender, int n)
{
    std::string body = std::to_string(sender) + " " + std::to_string(n) + " ";
    body.resize(n % 7 == 0 ? 48 * 1024 : 16 + n % 13, 'x');
    return body;
}

TEST_F(IpcOrdering, ConcurrentSendersKeepEachSendersOrder)
{
    Inbox inbox;
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(kPostId, inbox.Handler());
    drag->RegisterMessageCallback(kEchoId, inbox.Handler());
    auto host = Connect(kHostPad);
    auto phone = Connect(kNotifyPhone);
    auto progress = Connect(kProgress);

    // Two threads share the host's connection; each thread is a sender of its own.
    struct Sender {
        IPCMessageClient* client;
        int tag;
    };
    const Sender senders[] = {{host.get(), 0}, {host.get(), 1}, {phone.get(), 2}, {progress.get(), 3}};
    constexpr int kEach = 200;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (const Sender& s : senders) {
        threads.emplace_back([&, s] {
            for (int n = 0; n < kEach; ++n) {
                // A request now and then: it passes the same hub paths as the posts.
                const std::string body = Numbered(s.tag, n);
                std::string reply;
                const bool ok = n % 25 == 24 ? Send(*s.client, kDrag << 16, kEchoId, body, reply, 10000)
                                              : Post(*s.client, kDrag << 16, kPostId, body);
                if (!ok) {
                    ++failed;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    ASSERT_EQ(failed, 0);
    const size_t total = std::size(senders) * kEach;
    ASSERT_TRUE(inbox.WaitCount(total, 30s));

    std::map<int, int> next;
    for (const Delivery& d : inbox.Items()) {
        int tag = -1, n = -1;
        ASSERT_EQ(std::sscanf(d.body.c_str(), "%d %d", &tag, &n), 2);
        ASSERT_EQ(d.body, Numbered(tag, n)) << "body of " << tag << "/" << n << " arrived altered";
        ASSERT_EQ(n, next[tag]) << "sender " << tag;
        next[tag] = n + 1;
    }
    for (const Sender& s : senders) {
        EXPECT_EQ(next[s.tag], kEach) << "sender " << s.tag;
    }
    EXPECT_EQ(inbox.Count(), total);
}

TEST_F(IpcOrdering, ATargetThatDoesNotReadHoldsUpNoOtherTarget)
{
    RawClient stuck(pipe);
    ASSERT_TRUE(stuck.Connected());
    ASSERT_TRUE(stuck.Register(kMirror));
    Inbox inbox;
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(kEchoId, inbox.Handler([&](TagIPCMessageItem& item) {
        drag->SetReply("re:" + std::string(item.body, item.bodyLength));
    }));
    auto host = Connect(kHostPad);

    // Far more than the pipe holds: the hub's write to `stuck` cannot complete, and the
    // rest waits in its queue.
    constexpr int kBlocked = 48;
    const std::string big(64 * 1024, 'm');
    for (int i = 0; i < kBlocked; ++i) {
        std::string body = std::to_string(i) + ":" + big;
        ASSERT_TRUE(Post(*host, kMirror << 16, 0x0051002B, body));
    }
    // The same sender, through the same hub reader, still reaches a target that reads.
    for (int i = 0; i < 20; ++i) {
        std::string reply;
        ASSERT_TRUE(Send(*host, kDrag << 16, kEchoId, std::to_string(i), reply, 5000)) << i;
        EXPECT_EQ(reply, "re:" + std::to_string(i));
    }

    // Once it reads, the stuck target gets every frame, whole and in order.
    for (int i = 0; i < kBlocked; ++i) {
        RawFrame f;
        ASSERT_EQ(stuck.ReadFrame(f, 10s), ReadResult::Ok) << i;
        EXPECT_EQ(f.kind, 2);
        EXPECT_EQ(f.source, static_cast<uint32_t>(kHostPad) << 16);
        ASSERT_EQ(f.body, std::to_string(i) + ":" + big) << i;
    }
}

} // namespace
} // namespace ipctest
