#pragma once
// The program's side of the IPC channel: registered as the progress target (0x0059), it
// queues what the module sends and wakes the window's thread to take it; it says ready and
// asks for a cancel on the module instance it serves (tablet 0x0070, phone 0x00E7).
//
// Threads: the client's delivery thread queues messages and posts the wake message; the
// window's thread takes them. The destructor stops the client (joining its threads) before
// the queue goes.
#include "IPCMessageClient.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DragProgress {

struct IncomingMessage {
    int32_t msgId = 0;
    bool hasBody = false;
    std::string body;
};

class ProgressChannel {
public:
    ProgressChannel(bool isPad, const std::wstring& pipeName);
    ~ProgressChannel();
    ProgressChannel(const ProgressChannel&) = delete;
    ProgressChannel& operator=(const ProgressChannel&) = delete;

    // Where each queued message is announced (PostMessage(window, message, 0, 0)); a null
    // window stops the announcements. Queued messages stay until taken.
    void SetWakeWindow(HWND window, UINT message);
    std::vector<IncomingMessage> TakeAll();

    bool IsConnected() const;
    // MSG_PROGRESS_READY / MSG_PROGRESS_CANCEL to the module instance; false when not sent.
    bool PostReady();
    bool PostCancel();

    // The module instance this program serves: 0x00700000 (tablet) or 0x00E70000 (phone).
    int32_t ModuleTarget() const;

private:
    void Queue(const TagIPCMessageItem& item);
    bool PostToModule(int32_t msgId);

    const bool isPad;
    std::mutex lock;
    std::deque<IncomingMessage> queue;
    HWND wakeWindow = nullptr;
    UINT wakeMessage = 0;
    // Last, so it is destroyed first: no handler runs once the queue is gone.
    std::unique_ptr<IPCMessageClient> client;
};

} // namespace DragProgress
