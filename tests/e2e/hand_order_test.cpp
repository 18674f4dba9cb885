// The order in which a person starts the programs by hand: hub, host, then the emulator.
#include "TwoPeersFixture.h"

namespace E2e {

// The host's start message went out before the emulator registered: the emulator says what
// it missed, meets the host through the channel open and plays the handshake to the end.
TEST_F(TwoPeersTest, EmulatorStartedAfterTheHostStillMeetsIt)
{
    StartTabletHostThenEmulator(L"--scenario handshake");
    ASSERT_EQ(WaitWorldEnds(30000), 0u) << WorldOutput();
    EXPECT_NE(WorldOutput().find("no controller-started message from the tablet instance"), std::string::npos);
    EXPECT_NE(WorldOutput().find("got start-share ack"), std::string::npos);
}

} // namespace E2e
