// The hub serves a bounded number of connections: one past the limit is closed unserved
// and logged once per run of refusals; the others go on, and room is made by one leaving.
#include "ipc_test_support.h"

#include "support/LogCapture.h"

namespace ipctest {
namespace {

TEST_F(HubTest, ClientsPastTheConnectionLimitAreClosedAndTheOthersGoOn)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (size_t i = 0; i < IpcHub::kMaxConnections; ++i) {
        clients.push_back(std::make_unique<RawClient>(pipe));
        ASSERT_TRUE(clients.back()->Register(static_cast<uint16_t>(0x0100 + i))) << i;
    }

    LogCapture log;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        RawClient extra(pipe);
        ASSERT_TRUE(extra.Connected());
        EXPECT_FALSE(extra.Register(0x0042)) << "served past the limit";
        ASSERT_TRUE(events.WaitFor(IpcHub::Event::Refused, static_cast<size_t>(attempt) + 1));
    }
    EXPECT_EQ(events.Count(IpcHub::Event::Connected), IpcHub::kMaxConnections);
    EXPECT_EQ(log.Count(4, L"refused: connection limit of 64 reached"), 1u);

    // The connections already served still route to each other.
    RawFrame post;
    post.kind = 2;
    post.target = 0x0101u << 16;
    post.msgId = 0x00690013;
    post.body = "still served";
    post.bodyLength = static_cast<uint32_t>(post.body.size());
    ASSERT_TRUE(clients[0]->Write(post.Bytes()));
    RawFrame got;
    ASSERT_EQ(clients[1]->ReadFrame(got, 10s), ReadResult::Ok);
    EXPECT_EQ(got.body, "still served");
    EXPECT_EQ(got.source, 0x0100u << 16);

    // One leaves: the next client is served.
    clients.back()->Close();
    ASSERT_TRUE(events.WaitFor(IpcHub::Event::Disconnected));
    RawClient next(pipe);
    EXPECT_TRUE(next.Register(0x0043));
    EXPECT_EQ(log.Count(3, L"below the connection limit again; 3 clients were refused"), 1u);
}

} // namespace
} // namespace ipctest
