// Synchronous sends: the time limit, late replies, a target that goes away, handlers
// that send themselves, and the order in which handlers run.
#include "ipc_test_support.h"

#include <atomic>
#include <thread>

namespace ipctest {
namespace {

class IpcRequest : public HubTest {};

TEST_F(IpcRequest, SlowPeerFailsTheLimitAndItsLateReplyDoesNotAnswerTheNextRequest)
{
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    // Sleeps 1600 ms before replying, which is past the 1000 ms limit of the first request.
    drag->RegisterMessageCallback(0x00690026, [&](TagIPCMessageItem&) {
        Sleep(1600);
        drag->SetReply("late");
    });
    drag->RegisterMessageCallback(0x00690025, [&](TagIPCMessageItem&) { drag->SetReply("fresh"); });

    std::string reply = "stale";
    // The request fails at its limit and clears reply, which was "stale".
    EXPECT_FALSE(Send(*host, 0x00490000, 0x00690026, "1", reply, 1000));
    EXPECT_EQ(reply, "");
    // Sent while the slow handler still runs; the late reply arrives first.
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690025, "2", reply, 10000));
    // Handlers run one at a time, so the late reply arrives while this request waits. Getting
    // "fresh" shows replies are matched to their own request, not taken in arrival order.
    EXPECT_EQ(reply, "fresh");
    // A third round shows that no stale reply is left waiting.
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690025, "3", reply, 10000));
    EXPECT_EQ(reply, "fresh");
}

TEST_F(IpcRequest, ARequestMadeWhileTheClientIsStillConnectingWaitsForTheConnection)
{
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690026, [&](TagIPCMessageItem&) { drag->SetReply("alive"); });
    // No WaitConnected: the new client's connection is still being made in the background.
    IPCMessageClient fresh(kHostPad, false, false, pipe);
    std::string reply;
    // The request waits for the background connection within its 5000 ms limit.
    ASSERT_TRUE(Send(fresh, 0x00490000, 0x00690026, "1", reply, 5000));
    EXPECT_EQ(reply, "alive");
}

TEST_F(IpcRequest, PeerThatNeverAnswersFailsTheLimit)
{
    auto host = Connect(kHostPad);
    RawClient silent(pipe);
    ASSERT_TRUE(silent.Register(static_cast<uint16_t>(kMirror)));
    std::string reply;
    // silent never replies, so this Send can end only at its 1000 ms limit.
    EXPECT_FALSE(Send(*host, 0x00510000, 0x00510011, "1\n", reply, 1000));
    // It did receive the request, with the hub's own sequence number and the true source.
    RawFrame f;
    ASSERT_EQ(silent.ReadFrame(f, 5s), ReadResult::Ok);
    // Requests arrive as kind 3; the posts read elsewhere arrive as kind 2.
    EXPECT_EQ(f.kind, 3);
    EXPECT_EQ(f.source, 0x00690000u);
    EXPECT_EQ(f.msgId, 0x00510011u);
    EXPECT_EQ(f.body, "1\n");
    // A request that timed out does not cost the requester its connection.
    EXPECT_TRUE(host->IsConnected());
}

TEST_F(IpcRequest, RequesterLearnsAtOnceWhenItsTargetGoesAway)
{
    auto host = Connect(kHostPad);
    RawClient target(pipe);
    ASSERT_TRUE(target.Register(static_cast<uint16_t>(kMirror)));

    std::atomic<bool> result{true};
    std::atomic<long long> tookMs{0};
    std::thread sender([&] {
        std::string reply;
        auto start = Clock::now();
        // A 60 s limit, so a quick failure can only come from the hub's notice that the target
        // left.
        result = Send(*host, 0x00510000, 0x00510011, "x", reply, 60000);
        tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    });
    RawFrame f;
    bool got = target.ReadFrame(f, 10s) == ReadResult::Ok;
    // The request is read before the close, so the target goes away while the requester is still
    // waiting.
    target.Close();
    sender.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(f.kind, 3);
    EXPECT_FALSE(result);
    EXPECT_LT(tookMs, 30000); // the 60 s limit was not what ended it
    // The hub reports that the target of a pending request left.
    EXPECT_TRUE(events.WaitFor(IpcHub::Event::TargetGone));
}

TEST_F(IpcRequest, HandlerMaySendSynchronouslyToItsOwnCaller)
{
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    // Trace: "1" → host replies "key:1" → drag replies "key:1!".
    host->RegisterMessageCallback(0x00690026, [&](TagIPCMessageItem& item) {
        host->SetReply("key:" + std::string(item.body, item.bodyLength));
    });
    // drag sends to host while host is still waiting in its own Send. Host must serve the nested
    // request while it waits; otherwise the inner Send fails after 5000 ms and the reply is
    // "failed".
    drag->RegisterMessageCallback(0x00690017, [&](TagIPCMessageItem& item) {
        std::string inner;
        bool ok = Send(*drag, 0x00690000, 0x00690026, std::string(item.body, item.bodyLength), inner, 5000);
        drag->SetReply(ok ? inner + "!" : "failed");
    });

    std::string reply;
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690017, "1", reply, 10000));
    EXPECT_EQ(reply, "key:1!");
}

TEST_F(IpcRequest, HandlersRunOneAtATimeInArrivalOrder)
{
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    std::mutex lock;
    std::vector<int> seen;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    auto record = [&](TagIPCMessageItem& item) {
        // fetch_add returns the earlier count, so any nonzero value means another handler was
        // still running.
        if (running.fetch_add(1) != 0) {
            overlapped = true;
        }
        int n = std::stoi(std::string(item.body, item.bodyLength));
        if (n % 50 == 0) {
            Sleep(20); // a slow handler must not let later frames overtake it
        }
        {
            std::lock_guard<std::mutex> g(lock);
            seen.push_back(n);
        }
        running.fetch_sub(1);
    };
    // The posts cycle through the three ids (i % 3), so the order is checked across ids, not only
    // within one.
    const int32_t ids[] = {0x00690013, 0x0069001A, 0x00690017};
    for (int32_t id : ids) {
        drag->RegisterMessageCallback(id, record);
    }
    const int total = 300;
    for (int i = 0; i < total; ++i) {
        ASSERT_TRUE(Post(*host, 0x00490000, ids[i % 3], std::to_string(i)));
    }
    std::string reply;
    // Requests queue behind the posts, so this returns after all of them ran.
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690013, std::to_string(total), reply, 30000));
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(seen.size(), static_cast<size_t>(total + 1));
    for (int i = 0; i <= total; ++i) {
        ASSERT_EQ(seen[i], i);
    }
    EXPECT_FALSE(overlapped);
}

TEST_F(IpcRequest, LaterRegistrationForAnIdReplacesTheEarlierOne)
{
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690026, [&](TagIPCMessageItem&) { drag->SetReply("first"); });
    // Registering the same id again replaces the earlier handler.
    drag->RegisterMessageCallback(0x00690026, [&](TagIPCMessageItem&) { drag->SetReply("second"); });
    std::string reply;
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690026, "", reply, 10000));
    EXPECT_EQ(reply, "second");
}

TEST_F(IpcRequest, ManySendersWaitingAtOnceEachGetTheirOwnReply)
{
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690026, [&](TagIPCMessageItem& item) {
        drag->SetReply("re:" + std::string(item.body, item.bodyLength));
    });
    auto host = Connect(kHostPad);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads each send 50 requests at once on one client. Each reply must echo its own body;
    // for example, thread 2's request 7 expects "re:2/7".
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                std::string body = std::to_string(t) + "/" + std::to_string(i);
                std::string reply;
                // Counts both failed requests and replies meant for another request.
                if (!Send(*host, 0x00490000, 0x00690026, body, reply, 10000) || reply != "re:" + body) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace ipctest
