/*
 * Receives the five progress message ids on the IPC client's delivery thread. It copies each one
 * into a bounded deque under a mutex and posts a wake message to the UI window, which drains the
 * deque with TakeAll. Outbound, PostReady and PostCancel send a one-line body naming the peer kind
 * to that instance's module target.
 */
#include "ProgressChannel.h"

#include "ProgressLog.h"
#include "messages/MessageIds.h"

#include <sstream>

namespace DragProgress {

namespace {

// The UI drains the queue on every wake; this only bounds a flood that outruns it.
constexpr size_t kMaxQueued = 65536;

} // namespace

std::optional<bool> InstanceOfSource(int32_t source)
{
    // Only the module number counts; the hub leaves the low half 0.
    const int32_t module = source & static_cast<int32_t>(0xFFFF0000u);
    if (module == kModulePad) {
        return true;
    }
    if (module == kModulePhone) {
        return false;
    }
    return std::nullopt;
}

ProgressChannel::ProgressChannel(const std::wstring& pipeName)
{
    client = std::make_unique<IPCMessageClient>(Msg::TARGET_PROGRESS, false, false, pipeName);
    for (int32_t id : {Msg::MSG_PROGRESS_PERCENT, Msg::MSG_PROGRESS_FAIL, Msg::MSG_PROGRESS_NO_SPACE,
                       Msg::MSG_PROGRESS_DRAG_ENDED, Msg::MSG_PROGRESS_START}) {
        // Each callback runs on the client's thread and only copies the item through Queue, which
        // takes the lock.
        client->RegisterMessageCallback(id, [this](TagIPCMessageItem& item) { Queue(item); });
    }
}

ProgressChannel::~ProgressChannel()
{
    client.reset();
}

void ProgressChannel::Queue(const TagIPCMessageItem& item)
{
    IncomingMessage message;
    message.msgId = item.msgId;
    message.source = item.source;
    // A null body pointer or a non-positive length both give hasBody false and an empty body.
    message.hasBody = item.body != nullptr && item.bodyLength > 0;
    if (message.hasBody) {
        // The body is copied before the lock is taken, so the critical section covers only the
        // size check and the push.
        message.body.assign(item.body, static_cast<size_t>(item.bodyLength));
    }
    std::lock_guard<std::mutex> guard(lock);
    if (queue.size() >= kMaxQueued) {
        std::wostringstream text;
        text << L"queue full, message dropped, id = " << item.msgId;
        ProgressLog::Write(ProgressLog::Error, "ProgressChannel::Queue", text.str());
        return;
    }
    queue.push_back(std::move(message));
    // The post happens under the lock, so SetWakeWindow cannot clear the window between the null
    // check and the post.
    if (wakeWindow != nullptr) {
        PostMessageW(wakeWindow, wakeMessage, 0, 0);
    }
}

void ProgressChannel::SetWakeWindow(HWND window, UINT message)
{
    std::lock_guard<std::mutex> guard(lock);
    wakeWindow = window;
    wakeMessage = message;
    // Without this post, messages queued before any window was set would never be announced.
    if (wakeWindow != nullptr && !queue.empty()) {
        PostMessageW(wakeWindow, wakeMessage, 0, 0);
    }
}

std::vector<IncomingMessage> ProgressChannel::TakeAll()
{
    std::lock_guard<std::mutex> guard(lock);
    // Moves every queued message out in arrival order and empties the deque under a single lock,
    // so no message is taken twice.
    std::vector<IncomingMessage> taken(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
    queue.clear();
    return taken;
}

bool ProgressChannel::IsConnected() const
{
    return client && client->IsConnected();
}

bool ProgressChannel::PostToModule(bool isPad, int32_t msgId)
{
    if (!client) {
        return false;
    }
    // The body is "1\n" for the tablet and "0\n" for the phone. item.body points into this local
    // string, which lives until PostIPCMessage returns.
    const std::string body = isPad ? "1\n" : "0\n";
    TagIPCMessageItem item;
    item.target = ModuleTargetOf(isPad);
    item.msgId = msgId;
    item.body = body.data();
    item.bodyLength = static_cast<int32_t>(body.size());
    item.flag = false;
    return client->PostIPCMessage(item);
}

bool ProgressChannel::PostReady(bool isPad)
{
    return PostToModule(isPad, Msg::MSG_PROGRESS_READY);
}

bool ProgressChannel::PostCancel(bool isPad)
{
    return PostToModule(isPad, Msg::MSG_PROGRESS_CANCEL);
}

} // namespace DragProgress
