#pragma once
// The emulator's IPC end: registers as the host of one kind and as the peer's side
// (TARGET_DRAG), prints every message, answers the synchronous sends a host or a peer
// answers, and keeps what arrived for the scenario to wait on.
#include "IPCMessageClient.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Emu {

struct Received {
    int32_t msgId = 0;
    int32_t source = 0;
    std::string body;
};

class PeerLink {
public:
    PeerLink(bool pad, const std::wstring& pipe);

    bool WaitConnected(DWORD timeoutMs) { return client.WaitConnected(timeoutMs); }
    // Posts to the module instance of this kind. The body is printed unless secret.
    bool Post(int32_t msgId, const std::string& body, const char* what, bool secret = false);

    // Waits for a message with one of these ids and consumes it.
    bool WaitFor(const std::vector<int32_t>& ids, DWORD timeoutMs, Received* out = nullptr);
    bool WaitFor(int32_t msgId, DWORD timeoutMs, Received* out = nullptr)
    {
        return WaitFor(std::vector<int32_t>{msgId}, timeoutMs, out);
    }
    // Messages of the other instance's family (a tablet id reaching a phone peer or the
    // reverse) seen so far.
    int WrongFamilyCount() const;

    // The id of this kind of a message that comes in a tablet and a phone variant.
    int32_t Id(int32_t padId, int32_t phoneId) const { return pad ? padId : phoneId; }

private:
    void OnMessage(TagIPCMessageItem& item);

    bool pad;
    int32_t moduleTarget;
    IPCMessageClient client;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<Received> inbox;
    int wrongFamily = 0;
};

// Body text safe to print on one line (control characters shown as '?', long bodies cut).
std::string Printable(const std::string& body);

} // namespace Emu
