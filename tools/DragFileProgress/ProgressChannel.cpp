#include "ProgressChannel.h"

#include "ProgressLog.h"
#include "service/MessageIds.h"

#include <sstream>

namespace DragProgress {

namespace {

// The UI drains the queue on every wake; this only bounds a flood that outruns it.
constexpr size_t kMaxQueued = 65536;
// The module instances' client ids: the tablet's and the phone's.
constexpr int32_t kModulePad = 0x00700000;
constexpr int32_t kModulePhone = 0x00E70000;

} // namespace

ProgressChannel::ProgressChannel(bool isPad, const std::wstring& pipeName)
    : isPad(isPad)
{
    client = std::make_unique<IPCMessageClient>(Msg::TARGET_PROGRESS, false, false, pipeName);
    for (int32_t id : {Msg::MSG_PROGRESS_PERCENT, Msg::MSG_PROGRESS_FAIL, Msg::MSG_PROGRESS_NO_SPACE,
                       Msg::MSG_PROGRESS_DRAG_ENDED, Msg::MSG_PROGRESS_START}) {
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
    message.hasBody = item.body != nullptr && item.bodyLength > 0;
    if (message.hasBody) {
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
    if (wakeWindow != nullptr) {
        PostMessageW(wakeWindow, wakeMessage, 0, 0);
    }
}

void ProgressChannel::SetWakeWindow(HWND window, UINT message)
{
    std::lock_guard<std::mutex> guard(lock);
    wakeWindow = window;
    wakeMessage = message;
    if (wakeWindow != nullptr && !queue.empty()) {
        PostMessageW(wakeWindow, wakeMessage, 0, 0);
    }
}

std::vector<IncomingMessage> ProgressChannel::TakeAll()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<IncomingMessage> taken(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
    queue.clear();
    return taken;
}

bool ProgressChannel::IsConnected() const
{
    return client && client->IsConnected();
}

int32_t ProgressChannel::ModuleTarget() const
{
    return isPad ? kModulePad : kModulePhone;
}

bool ProgressChannel::PostToModule(int32_t msgId)
{
    if (!client) {
        return false;
    }
    const std::string body = isPad ? "1\n" : "0\n";
    TagIPCMessageItem item;
    item.target = ModuleTarget();
    item.msgId = msgId;
    item.body = body.data();
    item.bodyLength = static_cast<int32_t>(body.size());
    item.flag = false;
    return client->PostIPCMessage(item);
}

bool ProgressChannel::PostReady()
{
    return PostToModule(Msg::MSG_PROGRESS_READY);
}

bool ProgressChannel::PostCancel()
{
    return PostToModule(Msg::MSG_PROGRESS_CANCEL);
}

} // namespace DragProgress
