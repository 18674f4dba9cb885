// Plays the host's and the peer's side of the IPC channel against one module instance:
// opens the key-mouse channel, moves the pointer over, answers the announcements and the
// host's synchronous queries, and receives the files with the peer's side of the
// transfer protocol. Prints every message it sends and receives, then one summary line;
// exit code 0 when the scenario went as asked, 1 when not, 2 for a bad command line.
#include "Options.h"
#include "PeerLink.h"
#include "Scenarios.h"
#include "Stamps.h"
#include "TwoPeers.h"
#include "messages/MessageIds.h"

#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    Emu::Options options;
    if (!Emu::ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "%s", Emu::Usage());
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (options.stamps) {
        Emu::EnableStamps();
    }
    const char* kind = options.pad ? "tablet" : "phone";
    int failures = 0;
    if (Emu::IsTwoPeers(options.scenario)) {
        failures = Emu::PlayTwoPeers(options);
        std::printf("emulator: %s two peers scenario %s from the %s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL",
                    options.scenario.c_str(), kind, failures);
        return failures == 0 ? 0 : 1;
    }
    {
        Emu::PeerLink link(options.pad, options.pipe);
        if (!link.WaitConnected(options.timeoutMs)) {
            std::printf("emulator: FAIL %s scenario %s: no connection to the hub\n", kind, options.scenario.c_str());
            return 1;
        }
        std::printf("emulator: connected as the %s host and the peer\n", kind);
        failures = Emu::RunScenario(options, link);
    }
    std::printf("emulator: %s %s scenario %s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL", kind,
                options.scenario.c_str(), failures);
    return failures == 0 ? 0 : 1;
}
