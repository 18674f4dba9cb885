// Readers of the suite's and the host's bodies that the handlers used to read inline.
#include "core/ChannelOpenBody.h"
#include "core/PayloadBodies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "2" is not a bool: the stream refuses it but stores true; the answer must stay "not pressed".
TEST(BodyReaders, KeyStateReplyIsZeroOrOneOnly)
{
    struct Case {
        const char* reply;
        bool read;
        bool pressed;
    };
    const Case cases[] = {{"1", true, true}, {"0", true, false}, {"", false, false},
                          {"2", false, false}, {"-1", false, false}, {"yes", false, false}};
    for (const Case& c : cases) {
        bool pressed = !c.pressed;
        EXPECT_EQ(Payload::ParseKeyStateReply(c.reply, pressed), c.read) << c.reply;
        EXPECT_EQ(pressed, c.pressed) << c.reply;
    }
}

TEST(BodyReaders, StopShareAndCallbackBodies)
{
    EXPECT_EQ(Payload::ParseStopShareHash("1 2 3 4 word -5"), -5);
    EXPECT_EQ(Payload::ParseStopShareHash("1 2 x 4 word 5"), 0);
    const Payload::KeyMouseCallback c = Payload::ParseKeyMouseCallback("POST_END 7\n");
    EXPECT_EQ(c.command, "POST_END");
    EXPECT_EQ(c.value, 7u);
    EXPECT_EQ(Payload::ParseKeyMouseCallback("POST_END").value, 0u);
}

TEST(BodyReaders, ChannelOpenKeyIsAViewIntoTheBody)
{
    const std::string body = "1 192.168.1.5 net-7 1 c2Vzc2lvbmtleQ== cmFuZDE= cmFuZDI=";
    const Payload::ChannelOpen open = Payload::ParseChannelOpen(body.data(), body.size());
    EXPECT_EQ(open.networkType, 1);
    EXPECT_EQ(open.localIp, "192.168.1.5");
    EXPECT_EQ(open.networkId, "net-7");
    EXPECT_TRUE(open.supportChallenge);
    EXPECT_EQ(open.sessionKey, "c2Vzc2lvbmtleQ==");
    EXPECT_EQ(open.sessionKey.data(), body.data() + body.find("c2V"));
    EXPECT_EQ(open.localRandomVector, "cmFuZDE=");
    EXPECT_EQ(open.remoteRandomVector, "cmFuZDI=");
    // A body cut before the key leaves the key and everything after it empty.
    const std::string cut = "1 192.168.1.5 net-7 x c2Vzc2lvbmtleQ==";
    const Payload::ChannelOpen bad = Payload::ParseChannelOpen(cut.data(), cut.size());
    EXPECT_TRUE(bad.sessionKey.empty());
    EXPECT_TRUE(bad.localRandomVector.empty());
    EXPECT_TRUE(Payload::ParseChannelOpen(nullptr, 0).localIp.empty());
}

} // namespace
