/*
 * Creates random session secrets and meets a controller instance through a PeerLink. When the host
 * is not known to run, it first waits for the start message. It then posts the key-mouse channel
 * open carrying the secrets until the instance acknowledges it or the time runs out. The overall
 * deadline is taken before the start wait, so that wait uses part of the same budget.
 */
#include "Channel.h"

#include "messages/MessageIds.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Emu {

namespace {

// A host started after the emulator posts its start message within this time.
constexpr DWORD kStartWaitMs = 3000;
constexpr DWORD kProbeEveryMs = 1000;

// Gives two hex digits per random byte, high nibble first, so byte 0xA7 becomes "a7"; the result
// is empty when the system RNG fails.
std::string RandomHex(size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    if (BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        return std::string();
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : buffer) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

// The 32 key bytes become 64 hex digits and each 16-byte vector becomes 32, so every field is a
// single space-free token in the channel-open body.
TransferModule::SessionSecrets NewSessionSecrets()
{
    TransferModule::SessionSecrets secrets;
    secrets.key = RandomHex(32);
    secrets.pcVector = RandomHex(16);
    secrets.peerVector = RandomHex(16);
    return secrets;
}

bool MeetController(PeerLink& link, DWORD timeoutMs, TransferModule::SessionSecrets& secrets, bool hostRunning,
                    int networkType)
{
    const char* kind = link.Pad() ? "tablet" : "phone";
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    // Waits only when hostRunning is false, and for at most 3 s even under a longer timeout.
    const bool started = !hostRunning && link.WaitFor(Msg::MSG_CONTROLLER_STARTED, std::min(timeoutMs, kStartWaitMs));
    if (started) {
        std::printf("emulator: got controller started (%s)\n", kind);
    } else if (hostRunning) {
        std::printf("emulator: the %s host runs already; asking it with the channel open\n", kind);
    } else {
        std::printf("emulator: no controller-started message from the %s instance: a host started before this "
                    "emulator registered sent it to nobody; asking the host with the channel open instead\n",
                    kind);
    }
    secrets = NewSessionSecrets();
    const std::string body =
        std::to_string(networkType) + " 127.0.0.1 emulator-net 1 " + std::string(secrets.key.View()) + " " + secrets.pcVector + " " + secrets.peerVector + "\n";
    for (;;) {
        link.Post(Msg::MSG_KEYMOUSE_CHANNEL_OPEN, body, "key-mouse channel open (session key and vectors not shown)",
                  true);
        const ULONGLONG now = GetTickCount64();
        // Clamped to 0 once past the deadline so the unsigned subtraction cannot wrap around.
        const DWORD left = now >= end ? 0 : static_cast<DWORD>(end - now);
        // After a start message, one post waits out all remaining time. Otherwise the post is
        // repeated about each second until the deadline; e.g. a 10000 ms timeout with the full
        // 3000 ms start wait leaves about seven probes.
        if (link.WaitFor(Msg::MSG_KEYMOUSE_CHANNEL_OPEN, started ? left : std::min(left, kProbeEveryMs))) {
            std::printf("emulator: got channel-open ack (%s)\n", kind);
            return true;
        }
        if (started || GetTickCount64() >= end) {
            break;
        }
    }
    std::printf("emulator: FAILED: the %s instance answered neither with its start message nor to the channel open: "
                "is its host running (%s)?\n",
                kind, link.Pad() ? "host.exe 112 1" : "host.exe 231 0");
    return false;
}

} // namespace Emu
