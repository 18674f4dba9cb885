#pragma once
// The program's side of the IPC channel: registered as the progress target (0x0059), it
// queues what the module instances send, each message with the instance the hub says it
// came from, and wakes the program's thread to take them; it says ready and asks for a
// cancel on the instance a window serves (tablet 0x0070, phone 0x00E7).
//
// One program serves both instances: the hub routes the progress target to one client
// only, so a second program would take the other's messages away.
//
// Threads: the client's delivery thread queues messages and posts the wake message; the
// program's thread takes them. The destructor stops the client (joining its threads)
// before the queue goes.
#include "IPCMessageClient.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace DragProgress {

struct IncomingMessage {
    int32_t msgId = 0;
    // The sender's module number in the high 16 bits, as the hub set it.
    int32_t source = 0;
    bool hasBody = false;
    std::string body;
};

// The module instances' client ids: the tablet's and the phone's.
constexpr int32_t kModulePad = 0x00700000;
constexpr int32_t kModulePhone = 0x00E70000;

// Which instance a message came from: true for the tablet, false for the phone, empty for
// any other sender.
std::optional<bool> InstanceOfSource(int32_t source);
constexpr int32_t ModuleTargetOf(bool isPad)
{
    return isPad ? kModulePad : kModulePhone;
}

class ProgressChannel {
public:
    explicit ProgressChannel(const std::wstring& pipeName);
    ~ProgressChannel();
    ProgressChannel(const ProgressChannel&) = delete;
    ProgressChannel& operator=(const ProgressChannel&) = delete;

    // Where each queued message is announced (PostMessage(window, message, 0, 0)); a null
    // window stops the announcements. Queued messages stay until taken.
    void SetWakeWindow(HWND window, UINT message);
    std::vector<IncomingMessage> TakeAll();

    bool IsConnected() const;
    // MSG_PROGRESS_READY / MSG_PROGRESS_CANCEL to the tablet or the phone instance; false
    // when not sent.
    bool PostReady(bool isPad);
    bool PostCancel(bool isPad);

private:
    void Queue(const TagIPCMessageItem& item);
    bool PostToModule(bool isPad, int32_t msgId);

    std::mutex lock;
    std::deque<IncomingMessage> queue;
    HWND wakeWindow = nullptr;
    UINT wakeMessage = 0;
    // Last, so it is destroyed first: no handler runs once the queue is gone.
    std::unique_ptr<IPCMessageClient> client;
};

} // namespace DragProgress
