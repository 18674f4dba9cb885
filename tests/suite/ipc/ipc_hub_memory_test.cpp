// The hub's memory for a frame grows with the bytes that arrive, and memory that runs out
// for one connection closes that connection only. Its own program: it replaces the
// global operator new to watch and fail the hub's allocations.
#include "AllocationProbe.h"
#include "ipc_test_support.h"

namespace ipctest {
namespace {

class HubMemory : public HubTest {
protected:
    void TearDown() override
    {
        AllocationProbe::Disarm();
        HubTest::TearDown();
    }
};

TEST_F(HubMemory, AHeaderAloneDoesNotMakeTheHubAllocateTheLengthItDeclares)
{
    RawClient raw(pipe);
    ASSERT_TRUE(raw.Register(static_cast<uint16_t>(kMirror)));
    RawFrame f;
    f.kind = 2;
    f.target = static_cast<uint32_t>(kDrag) << 16;
    f.msgId = 0x00510001;
    f.bodyLength = 8u << 20;
    f.body = std::string(1000, 'x');
    AllocationProbe::Arm();
    ASSERT_TRUE(raw.Write(f.Bytes()));
    // The hub has read the header and what came after it once it reports the cut frame.
    raw.Close();
    ASSERT_TRUE(events.WaitFor(IpcHub::Event::BadFrame));
    ASSERT_TRUE(events.WaitFor(IpcHub::Event::Disconnected));
    EXPECT_LT(AllocationProbe::Largest(), 1u << 20);
}

TEST_F(HubMemory, ABodyThatArrivesIsReadWhole)
{
    // Steps of growth, straight reads and buffered reads together give the exact bytes.
    Inbox inbox;
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00510001, inbox.Handler());
    RawClient raw(pipe);
    ASSERT_TRUE(raw.Register(static_cast<uint16_t>(kMirror)));
    const size_t sizes[] = {1, 65535, 65536, 65537, 3000001, 8u << 20};
    for (size_t size : sizes) {
        RawFrame f;
        f.kind = 2;
        f.target = static_cast<uint32_t>(kDrag) << 16;
        f.msgId = 0x00510001;
        f.body.resize(size);
        for (size_t i = 0; i < size; ++i) {
            f.body[i] = static_cast<char>((i * 131 + size) & 0xFF);
        }
        f.bodyLength = static_cast<uint32_t>(size);
        ASSERT_TRUE(raw.Write(f.Bytes()));
    }
    ASSERT_TRUE(inbox.WaitCount(std::size(sizes), 30s));
    const std::vector<Delivery> got = inbox.Items();
    for (size_t n = 0; n < std::size(sizes); ++n) {
        SCOPED_TRACE(sizes[n]);
        ASSERT_EQ(got[n].body.size(), sizes[n]);
        bool same = true;
        for (size_t i = 0; i < sizes[n] && same; ++i) {
            same = got[n].body[i] == static_cast<char>((i * 131 + sizes[n]) & 0xFF);
        }
        EXPECT_TRUE(same);
    }
}

TEST_F(HubMemory, MemoryThatRunsOutForAFrameClosesThatConnectionOnly)
{
    Inbox inbox;
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00510001, inbox.Handler());
    drag->RegisterMessageCallback(0x00690013, inbox.Handler());
    auto host = Connect(kHostPad);
    RawClient raw(pipe);
    ASSERT_TRUE(raw.Register(static_cast<uint16_t>(kMirror)));

    // The hub's copy of the frame for its target (header and body) cannot be made.
    constexpr size_t kBody = 3000000;
    RawFrame f;
    f.kind = 2;
    f.target = static_cast<uint32_t>(kDrag) << 16;
    f.msgId = 0x00510001;
    f.body = std::string(kBody, 'x');
    f.bodyLength = kBody;
    AllocationProbe::Arm(32 + kBody);
    ASSERT_TRUE(raw.Write(f.Bytes()));
    std::string rest;
    EXPECT_EQ(raw.Read(rest, 1, 10s), ReadResult::Closed);
    ASSERT_TRUE(events.WaitFor(IpcHub::Event::Disconnected));
    EXPECT_GE(AllocationProbe::Failed(), 1u);
    AllocationProbe::Disarm();

    // Nothing of it was delivered; the hub and the other connections go on.
    ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "after"));
    ASSERT_TRUE(inbox.WaitCount(1));
    EXPECT_EQ(inbox.Items()[0].body, "after");
    EXPECT_EQ(inbox.Count(), 1u);
    EXPECT_EQ(events.Count(IpcHub::Event::Disconnected), 1u);
    RawClient next(pipe);
    EXPECT_TRUE(next.Register(0x0042));
}

} // namespace
} // namespace ipctest
