// A malformed frame closes that one connection; the hub and every other client go on.
#include "ipc_test_support.h"

namespace ipctest {
namespace {

struct BadFrame {
    const char* name;
    std::string bytes;
    bool senderCloses; // the sender cuts the connection itself mid-frame
};

void PrintTo(const BadFrame& f, std::ostream* os)
{
    *os << f.name;
}

RawFrame Good()
{
    RawFrame f;
    f.kind = 2;
    f.target = 0x00490000;
    f.msgId = 0x00690013;
    return f;
}

std::vector<BadFrame> Cases()
{
    std::vector<BadFrame> out;
    RawFrame f = Good();
    f.magic = 0x43504952;
    out.push_back({"WrongMagic", f.Bytes(), false});
    f = Good();
    f.version = 2;
    out.push_back({"WrongVersion", f.Bytes(), false});
    f = Good();
    f.kind = 0;
    out.push_back({"KindZero", f.Bytes(), false});
    f = Good();
    f.kind = 5;
    out.push_back({"KindFive", f.Bytes(), false});
    f = Good();
    f.bodyLength = (8u << 20) + 1; // refused from the header alone; no body follows
    out.push_back({"BodyOverEightMebibytes", f.Bytes(), false});
    f = Good();
    out.push_back({"CutInHeader", f.Bytes().substr(0, 13), true});
    f = Good();
    f.bodyLength = 100;
    f.body = std::string(10, 'b');
    out.push_back({"CutInBody", f.Bytes(), true});
    return out;
}

class IpcBadFrame : public HubTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(IpcBadFrame, ClosesOnlyTheSendersConnection)
{
    Inbox inbox;
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690013, inbox.Handler());
    drag->RegisterMessageCallback(0x00690026, [&](TagIPCMessageItem&) { drag->SetReply("ok"); });

    RawClient bad(pipe);
    ASSERT_TRUE(bad.Register(static_cast<uint16_t>(kMirror)));
    ASSERT_TRUE(bad.Write(GetParam().bytes));
    if (GetParam().senderCloses) {
        bad.Close();
    } else {
        std::string rest;
        EXPECT_EQ(bad.Read(rest, 1, 10s), ReadResult::Closed);
    }
    EXPECT_TRUE(events.WaitFor(IpcHub::Event::BadFrame));
    EXPECT_TRUE(events.WaitFor(IpcHub::Event::Disconnected));

    // Nothing of the bad frame was delivered, and the others are served on their
    // original connections.
    std::string reply;
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690026, "", reply, 10000));
    EXPECT_EQ(reply, "ok");
    ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "after"));
    ASSERT_TRUE(inbox.WaitCount(1));
    EXPECT_EQ(inbox.Items()[0].body, "after");
    EXPECT_EQ(events.Count(IpcHub::Event::Connected), 3u);
    EXPECT_EQ(events.Count(IpcHub::Event::Disconnected), 1u);
    // The closed connection's registration went with it.
    EXPECT_FALSE(Send(*host, 0x00510000, 0x00510011, "", reply, 10000));
    EXPECT_TRUE(events.WaitFor(IpcHub::Event::NoTarget));

    // A new client is still accepted.
    RawClient next(pipe);
    EXPECT_TRUE(next.Register(0x0042));
}

INSTANTIATE_TEST_SUITE_P(Frames, IpcBadFrame, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BadFrame>& info) { return std::string(info.param.name); });

TEST(IpcBadFrameClient, ClientDropsAHubThatSendsGarbageAndComesBack)
{
    // A stand-in server that answers the first registration with a bad frame.
    std::wstring pipe = UniquePipeName();
    ScopedHandle server(CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 2, 4096,
                                         4096, 0, nullptr));
    ASSERT_NE(server.get(), INVALID_HANDLE_VALUE);
    IPCMessageClient client(kDrag, false, false, pipe);
    ASSERT_TRUE(ConnectNamedPipe(server.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    unsigned char header[32];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(server.get(), header, 32, &n, nullptr));
    RawFrame junk;
    junk.magic = 0xDEADBEEF;
    std::string bytes = junk.Bytes();
    ASSERT_TRUE(WriteFile(server.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    // The client closes its end, so the read fails, and it connects again.
    EXPECT_FALSE(ReadFile(server.get(), header, 32, &n, nullptr));
    DisconnectNamedPipe(server.get());
    ASSERT_TRUE(ConnectNamedPipe(server.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    ASSERT_TRUE(ReadFile(server.get(), header, 32, &n, nullptr));
    ASSERT_EQ(n, 32u);
    EXPECT_EQ(header[6], 1); // a register frame again
    EXPECT_EQ(header[14] | (header[15] << 8), kDrag);
    RawFrame ack;
    ack.kind = 4;
    ack.seq = header[20] | (header[21] << 8) | (header[22] << 16) | (static_cast<uint32_t>(header[23]) << 24);
    bytes = ack.Bytes();
    ASSERT_TRUE(WriteFile(server.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    EXPECT_TRUE(client.WaitConnected(10000));
}

} // namespace
} // namespace ipctest
