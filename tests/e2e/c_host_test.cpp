// A host written in C loads the module by name, runs it and unloads it.
#include "TwoPeersFixture.h"

namespace E2e {

// The whole life cycle through the C entry set: the emulator meets the instance through the
// channel open, plays the handshake and ends the host; the host then stops, destroys the
// instance, unloads the DLL and keeps pumping, so that a window or thread of the module
// left behind the unload would crash it.
TEST_F(TwoPeersTest, AHostWrittenInCRunsTheModuleAndUnloadsIt)
{
    StartTabletHostThenEmulator(L"--scenario handshake", L"c-host.exe");
    ASSERT_EQ(WaitWorldEnds(30000), 0u) << WorldOutput();
    EXPECT_NE(WorldOutput().find("got start-share ack"), std::string::npos) << WorldOutput();
    ASSERT_TRUE(PumpUntil([&] { return TabletHost().Exited(); }, 15000)) << TabletHost().Output();
    const std::string said = TabletHost().Output();
    EXPECT_EQ(TabletHost().ExitCode(), 0u) << said;
    for (const char* step : {"c-host: initialize 0", "started, status 0", "c-host: message loop ended", "c-host: stop 0",
                             "c-host: BasicDrag.dll unloaded", "c-host: exit 0"}) {
        EXPECT_NE(said.find(step), std::string::npos) << step << "\n" << said;
    }
}

} // namespace E2e
