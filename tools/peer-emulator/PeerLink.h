#pragma once
// The emulator's IPC end: registers as the host of one kind and as the peer's side
// (TARGET_DRAG), prints every message, answers the synchronous sends a host or a peer
// answers, and keeps what arrived for the scenario to wait on.
//
// Two peers at once share one connection (TARGET_DRAG has one owner on the hub): a
// LinkCore registers both hosts and the peer's side, and one PeerLink per kind sees only
// what the module instance of its kind sent.
#include "IPCMessageClient.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Emu {

struct Received {
    int32_t msgId = 0;
    int32_t source = 0;
    std::string body;
};

// A connection and the inbox of everything that arrived on it: for one or both peers, or
// for the suite's mirror side.
class LinkCore {
public:
    // Registers the module numbers of these targets (the first is the client id) and a
    // handler for each of these message ids.
    LinkCore(const std::vector<int32_t>& targets, const std::vector<int32_t>& ids, const std::wstring& pipe);

    bool WaitConnected(DWORD timeoutMs) { return client.WaitConnected(timeoutMs); }
    bool Post(int32_t target, int32_t msgId, const std::string& body, const char* what, bool secret = false);
    // Waits for a message with one of these ids (from `source`, unless 0) and consumes it.
    bool WaitFor(const std::vector<int32_t>& ids, int32_t source, DWORD timeoutMs, Received* out);
    // Messages of the drag family seen so far with a phone id (pad) or a tablet id (not
    // pad), from `source` unless 0.
    int OtherFamilyCount(bool pad, int32_t source);

private:
    void OnMessage(TagIPCMessageItem& item);

    IPCMessageClient client;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Received> inbox;
    std::vector<Received> seen; // ids and sources only, for the family check
};

class PeerLink {
public:
    // One kind on a connection of its own.
    PeerLink(bool pad, const std::wstring& pipe);
    // One kind of two on a shared connection (see TwoPeerCore).
    PeerLink(bool pad, std::shared_ptr<LinkCore> core);

    bool WaitConnected(DWORD timeoutMs) { return core->WaitConnected(timeoutMs); }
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
    int WrongFamilyCount();

    // The id of this kind of a message that comes in a tablet and a phone variant.
    int32_t Id(int32_t padId, int32_t phoneId) const { return pad ? padId : phoneId; }
    bool Pad() const { return pad; }
    // The module instance of this kind (the target of its 0x70, 0x69 and 0x51 messages).
    int32_t ModuleTarget() const { return moduleTarget; }

private:
    bool pad;
    bool shared;
    int32_t moduleTarget;
    std::shared_ptr<LinkCore> core;
};

// A connection registered as both hosts and the peer's side.
std::shared_ptr<LinkCore> TwoPeerCore(const std::wstring& pipe);

// Body text safe to print on one line (control characters shown as '?', long bodies cut).
std::string Printable(const std::string& body);

} // namespace Emu
