#pragma once
// Client of the suite's named-pipe message hub (tools/ipc-hub); wire format in docs/ipc.md.
//
// Threads: a reader thread hands replies to waiting senders; a delivery thread runs the
// registered handlers one at a time in arrival order, so a handler may itself send
// synchronously. The client connects in the background and reconnects with back-off.
// The destructor cancels pending I/O and joins both threads; no handler runs after it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct TagIPCMessageItem {
    std::string name;
    int32_t target = 0;
    int32_t reserved1 = -1;
    int32_t msgId = 0;
    int32_t reserved2 = -1;
    int32_t reserved3 = -1;
    int32_t reserved4 = 0;
    int32_t bodyLength = 0;
    const char* body = nullptr; // not owned; valid for the call (null: no body)
    bool flag = false;
    int32_t reserved5 = 0;
    // Filled on delivery only: the sender's module number in the high 16 bits (set by the
    // hub) and whether the sender waits for a reply.
    int32_t source = 0;
    bool isRequest = false;
};

struct TagIPCMessageItemRecv {
    int32_t reserved1 = -1;
    int32_t reserved2 = -1;
    int32_t reserved3 = -1;
    int32_t reserved4 = -1;
    int32_t reserved5 = -1;
    int32_t reserved6 = 0;
    std::string reply;
};

class IPCMessageClient {
public:
    using Handler = std::function<void(TagIPCMessageItem&)>;

    // Registers module number `clientId` (the high 16 bits of the targets it receives).
    // The two flags are accepted for compatibility and not used.
    IPCMessageClient(int32_t clientId, bool, bool, const std::wstring& pipeName);
    virtual ~IPCMessageClient();
    IPCMessageClient(const IPCMessageClient&) = delete;
    IPCMessageClient& operator=(const IPCMessageClient&) = delete;

    // One handler per message id; a later registration for the same id replaces it.
    void RegisterMessageCallback(int32_t msgId, Handler handler);
    bool UnRegisterMessageCallbackAll();

    // Asynchronous; false when not connected or the frame cannot be written.
    bool PostIPCMessage(const TagIPCMessageItem& item);
    // Waits at most timeoutMs for the reply; false on timeout, no connection or no target.
    // recv.reply receives the reply body (empty when none).
    bool SendIPCMessage(TagIPCMessageItem& item, int32_t msgId, TagIPCMessageItemRecv& recv, uint32_t timeoutMs);

    // Tools: receive for a further module number as well (e.g. a host and TARGET_DRAG).
    void AddModule(int32_t moduleNumber);
    // Tools: the reply body of the request being handled; only inside a handler.
    void SetReply(const std::string& reply);
    // Waits until the client is connected and registered with the hub.
    bool WaitConnected(uint32_t timeoutMs);
    bool IsConnected() const;

private:
    struct State;
    std::shared_ptr<State> state;
};
