// One handler per incoming message id. Each logs, checks that what it needs exists,
// copies the body and hands the work to the service.
#include "controller/ControllerImpl.h"

#include "SecurityEncryptUtil.h"
#include "core/ChannelOpenBody.h"
#include "platform/Log.h"
#include "progress/FileDragDlgMgr.h"
#include "service/DragDropService.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include <memory>

namespace Ordo {
namespace Exp {

namespace {

// The single log tag under which every handler in this file writes.
constexpr const char* kTag = "BasicDragController";

// Builds the fully qualified handler name, so these log lines read the same as those from the
// class's own methods.
std::string FunctionName(const char* handler)
{
    return std::string("Ordo::Exp::BasicDragController::Impl::") + handler;
}

void LogRecv(const char* handler, const char* text)
{
    ModuleLog::Write(ModuleLog::Info, kTag, FunctionName(handler).c_str(), text);
}

// Copies exactly bodyLength bytes, so zero bytes inside the body are kept. A null body or a length
// of zero or less gives an empty string; for example, a bodyLength of -1 reads nothing.
std::string BodyOf(const TagIPCMessageItem& item)
{
    if (item.body == nullptr || item.bodyLength <= 0) {
        return std::string();
    }
    return std::string(item.body, static_cast<size_t>(item.bodyLength));
}

// The common frame of the 0x70 and 0x69 families: a service and a body are needed.
std::shared_ptr<DragDropService> ServiceWithBody(const TagIPCMessageItem& item, std::string& body)
{
    // Returns null when either the service or the body pointer is missing, and then leaves `body`
    // untouched. A non-null body of length 0 still passes and yields an empty string.
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    if (!service || item.body == nullptr) {
        return nullptr;
    }
    body = BodyOf(item);
    return service;
}

} // namespace

// uiThreadId is read here for the exit watcher, so it must already hold the UI thread before this
// runs.
void BasicDragController::Impl::RegisterHandlers()
{
    using Member = void (Impl::*)(TagIPCMessageItem&);
    struct Row {
        int32_t id;
        Member handler;
    };
    // Static and const: the table holds only member pointers, so it is built once and shared by
    // every instance.
    static const Row rows[] = {
        {Msg::MSG_KEYMOUSE_CHANNEL_OPEN, &Impl::OnRecvKeymouseChannelOpenMsg},
        {Msg::MSG_BASIC_EXIT, &Impl::OnRecvBasicExitMsg},
        {Msg::MSG_PROCESS_EXIT, &Impl::OnRecvProcessExitMsg},
        {Msg::MSG_START_SHARE, &Impl::OnRecvStartShareMsg},
        {Msg::MSG_STOP_SHARE, &Impl::OnRecvStopShareMsg},
        {Msg::MSG_KEYMOUSE_CALLBACK, &Impl::OnRecvCallbackMsg},
        {Msg::MSG_DRAG_CANCEL_TRANSFER, &Impl::OnRecvDragCancelTransferMsg},
        {Msg::MSG_DRAG_EXCEPTION, &Impl::OnRecvDragExceptionMsg},
        {Msg::MSG_DRAG_FILE, &Impl::OnRecvDragFileMsg},
        {Msg::MSG_DRAG_NO_SPACE, &Impl::OnRecvDragNoSpaceMsg},
        {Msg::MSG_DRAG_RELEASED, &Impl::OnRecvDragReleasedMsg},
        {Msg::MSG_DRAG_TEXT, &Impl::OnRecvDragTextMsg},
        {Msg::MSG_DRAG_TRANSFER_COMPLETE, &Impl::OnRecvDragTransferComplete},
        {Msg::MSG_PROGRESS_CANCEL, &Impl::OnRecvCancelTransferMsg},
        {Msg::MSG_NOTIFY_FILE_INFO, &Impl::OnRecvNotifyFileInfoMsg},
        {Msg::MSG_NOTIFY_TEXT_INFO, &Impl::OnRecvNotifyTextInfoMsg},
        {Msg::MSG_NOTIFY_DRAG_RELEASE, &Impl::OnRecvNotifyDragReleaseMsg},
        {Msg::MSG_NOTIFY_DRAG_TRANSFER, &Impl::OnRecvNotifyDragTransferMsg},
        {Msg::MSG_NOTIFY_DROP_MIRROR_WND_SUCCESS, &Impl::OnRecvNotifyDropMirrorWndSuccess},
        {Msg::MSG_NOTIFY_SESSION_INFO, &Impl::OnRecvNotifySessionInfo},
        {Msg::MSG_NOTIFY_DRAG_FROM_MIRROR, &Impl::OnRecvNotifyDragFromMirror},
        {Msg::MSG_NOTIFY_DRAG_END_MIRROR, &Impl::OnRecvNotifyDragEndMirror},
        {Msg::MSG_NOTIFY_DRAG_NO_SPACE, &Impl::OnRecvNotifyDragNoSpace},
        {Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, &Impl::OnRecvNotifyDragCancelTransfer},
        {Msg::MSG_NOTIFY_DRAG_EXCEPTION, &Impl::OnRecvNotifyDragException},
        {Msg::MSG_NOTIFY_DRAG_FILE_NOT_SUPPORT, &Impl::OnRecvNotifyDragFileNotSupport},
        {Msg::MSG_PROGRESS_READY, &Impl::OnRecvProgressReadyMsg},
    };
    for (const Row& row : rows) {
        // The lambda captures `this` and the member pointer, so each registered callback reaches
        // this object directly and is valid only while it lives.
        const Member handler = row.handler;
        RegisterMessageCallback(row.id, [this, handler](TagIPCMessageItem& item) { (this->*handler)(item); });
    }
    // The host goes on without the watch when the event is refused; that was logged.
    exitWatcher.Start(uiThreadId);
}

void BasicDragController::Impl::OnRecvKeymouseChannelOpenMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvKeymouseChannelOpenMsg", "OnRecvKeymouseChannelOpenMsg");
    // A null body is ignored without an acknowledgment, so the sender sees no ack and no security
    // or service state changes.
    if (item.body == nullptr) {
        return;
    }
    // Read in place: the session key is handed over as a view of the message and never
    // copied into a stream buffer or a string that would not be wiped.
    const Payload::ChannelOpen open =
        Payload::ParseChannelOpen(item.body, item.bodyLength > 0 ? static_cast<size_t>(item.bodyLength) : 0);
    // localIp and netWorkId refer into `open`, so they stay valid only until this handler returns.
    const int32_t networkType = open.networkType;
    const std::string& localIp = open.localIp;
    const std::string& netWorkId = open.networkId;

    SecurityEncryptUtil* security = SecurityEncryptUtil::GetInstance();
    // The session fields are set before BasicModeInit, so they are already in place when the
    // service is initialized.
    security->SetSessionKey(open.sessionKey);
    security->SetIsSupportChallengeResponse(open.supportChallenge);
    security->SetRemoteRandomVector(open.remoteRandomVector);
    security->SetLocalRandomVector(open.localRandomVector);

    ModuleLog::Write(ModuleLog::Info, kTag, FunctionName("OnRecvKeymouseChannelOpenMsg").c_str(),
                     "OnRecvKeymouseChannelOpenMsg networkType:", networkType, ", localIp:", localIp,
                     ", netWorkId:", netWorkId);

    // The casts to unsigned keep the bit pattern. A networkType of -1, for example, arrives as
    // 4294967295.
    DragDropService::BasicModeInit(localIp, static_cast<uint32_t>(isPad), static_cast<uint32_t>(networkType), netWorkId);
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    // Without a service no IPC callables are installed and no ack is sent.
    if (!service) {
        return;
    }
    // The callables capture the shared gate, not `this`, so they may outlive the Impl. After the
    // destructor has cleared impl under the lock, they return false instead of touching freed
    // memory.
    std::shared_ptr<Gate> channel = gate;
    service->SetPostIpcCb([channel](int32_t target, int32_t msgId, const std::string& body, bool flag) {
        // A shared lock lets several IPC calls run at once, while the destructor's exclusive lock
        // waits until the calls in flight have returned.
        std::shared_lock<std::shared_mutex> guard(channel->lock);
        return channel->impl != nullptr && channel->impl->PostIpc(target, msgId, body, flag);
    });
    service->SetSendIpcCb([channel](int32_t target, int32_t msgId, const std::string& body, std::string& reply,
                                    bool flag) {
        std::shared_lock<std::shared_mutex> guard(channel->lock);
        return channel->impl != nullptr && channel->impl->SendIpc(target, msgId, body, reply, flag);
    });
    // The ack is sent only after both callables are in place, so a peer reacting to it can already
    // be answered through the service.
    Ack(item.msgId);
}

void BasicDragController::Impl::OnRecvBasicExitMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvBasicExitMsg", "recv basic exit msg");
    // Runs whether or not a service exists, and the ack follows in every case.
    DragDropService::Teardown();
    Ack(item.msgId);
}

void BasicDragController::Impl::OnRecvStartShareMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvStartShareMsg", "recv startshare msg");
    std::string body;
    // The body is copied but not passed on. The message is acked only when both a service and a
    // body exist.
    if (ServiceWithBody(item, body)) {
        Ack(item.msgId);
    }
}

void BasicDragController::Impl::OnRecvStopShareMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvStopShareMsg", "recv stopshare msg");
    std::string body;
    if (std::shared_ptr<DragDropService> service = ServiceWithBody(item, body)) {
        // The service gets the copied body, so it no longer depends on the message's buffer.
        service->OnStopShare(body);
        Ack(item.msgId);
    }
}

void BasicDragController::Impl::OnRecvCallbackMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvCallbackMsg", "recv callback msg");
    std::string body;
    if (std::shared_ptr<DragDropService> service = ServiceWithBody(item, body)) {
        // Parsed from the copy. The command and value go to the service, and the message is acked
        // afterwards.
        const Payload::KeyMouseCallback callback = Payload::ParseKeyMouseCallback(body);
        service->OnKeyMouseCallback(callback.command, callback.value);
        Ack(item.msgId);
    }
}

// Sends no ack. It only asks the UI thread to leave its loop, and the quit task does the rest.
void BasicDragController::Impl::OnRecvProcessExitMsg(TagIPCMessageItem&)
{
    LogRecv("OnRecvProcessExitMsg", "recv process exit msg");
    DispatchQuit();
}

void BasicDragController::Impl::OnRecvDragCancelTransferMsg(TagIPCMessageItem& item)
{
    // Like the other drag-event handlers below, this sends no ack. A missing service or body drops
    // the message silently.
    LogRecv("OnRecvDragCancelTransferMsg", "recv drag cancel transfer msg");
    std::string body;
    if (std::shared_ptr<DragDropService> service = ServiceWithBody(item, body)) {
        service->OnDragCancelTransfer(body);
    }
}

void BasicDragController::Impl::OnRecvDragExceptionMsg(TagIPCMessageItem&)
{
    LogRecv("OnRecvDragExceptionMsg", "recv drag exception msg");
    // Needs no body, only a live service.
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        service->OnDragException();
    }
}

void BasicDragController::Impl::OnRecvDragFileMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvDragFileMsg", "recv drag file msg");
    std::string body;
    if (std::shared_ptr<DragDropService> service = ServiceWithBody(item, body)) {
        service->OnDragFileReceived(body);
    }
}

void BasicDragController::Impl::OnRecvDragNoSpaceMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvDragNoSpaceMsg", "recv drag no space msg");
    std::string body;
    if (std::shared_ptr<DragDropService> service = ServiceWithBody(item, body)) {
        service->OnDragNoSpace(body);
    }
}

void BasicDragController::Impl::OnRecvDragReleasedMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvDragReleasedMsg", "recv drag released msg");
    std::string body;
    if (std::shared_ptr<DragDropService> service = ServiceWithBody(item, body)) {
        service->OnDragReleasedReceived(body);
    }
}

void BasicDragController::Impl::OnRecvDragTextMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvDragTextMsg", "recv drag text msg");
    std::string body;
    if (std::shared_ptr<DragDropService> service = ServiceWithBody(item, body)) {
        service->OnDragTextReceived(body);
    }
}

void BasicDragController::Impl::OnRecvDragTransferComplete(TagIPCMessageItem& item)
{
    LogRecv("OnRecvDragTransferComplete", "recv drag transfer complete msg");
    std::string body;
    // The body is required even though it is not passed on, so a completion message without a body
    // is ignored.
    if (std::shared_ptr<DragDropService> service = ServiceWithBody(item, body)) {
        service->OnDragTransferComplete();
    }
}

void BasicDragController::Impl::OnRecvCancelTransferMsg(TagIPCMessageItem&)
{
    LogRecv("OnRecvCancelTransferMsg", "recv cancel transfer msg");
    // No body is needed; the service cancels its own file transfer.
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        service->CancelBasicModeFileTransfer();
    }
}

void BasicDragController::Impl::OnRecvNotifyFileInfoMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvNotifyFileInfoMsg", "recv notify file info msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        // Unlike ServiceWithBody, a null body still passes: BodyOf gives an empty string and the
        // parsed fields keep their defaults.
        const Payload::NotifyFileInfo file = Payload::ParseNotifyFileInfo(BodyOf(item));
        // The count is cast to unsigned, so a negative count arrives as a large value.
        service->StoreFileInfo(file.info, static_cast<uint32_t>(file.count));
    }
}

void BasicDragController::Impl::OnRecvNotifyTextInfoMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvNotifyTextInfoMsg", "recv notify text info msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        const Payload::NotifyTextInfo text = Payload::ParseNotifyTextInfo(BodyOf(item));
        service->StoreTextInfo(static_cast<uint32_t>(text.count), text.info);
    }
}

void BasicDragController::Impl::OnRecvNotifyDragReleaseMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvNotifyDragReleaseMsg", "recv notify drag release msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        // The body is passed on as is; any parsing happens in the service.
        service->RelayNotifyDragRelease(BodyOf(item));
    }
}

void BasicDragController::Impl::OnRecvNotifyDragTransferMsg(TagIPCMessageItem& item)
{
    LogRecv("OnRecvNotifyDragTransferMsg", "recv notify drag transfer msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        service->RelayNotifyDragTransfer(BodyOf(item));
    }
}

void BasicDragController::Impl::OnRecvNotifyDropMirrorWndSuccess(TagIPCMessageItem&)
{
    LogRecv("OnRecvNotifyDropMirrorWndSuccess", "recv notify drag transfer msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        // Needs no body. The service only records the successful drop.
        service->OnDropMirrorWndSuccess();
    }
}

void BasicDragController::Impl::OnRecvNotifySessionInfo(TagIPCMessageItem& item)
{
    LogRecv("OnRecvNotifySessionInfo", "recv notify drag transfer msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        // Relayed as is, like the other notify bodies that are not parsed here.
        service->RelayNotifySessionInfo(BodyOf(item));
    }
}

void BasicDragController::Impl::OnRecvNotifyDragFromMirror(TagIPCMessageItem& item)
{
    LogRecv("OnRecvNotifyDragFromMirror", "recv notify file info msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        const Payload::NotifyDragFromMirror m = Payload::ParseNotifyDragFromMirror(BodyOf(item));
        // A negative or zero size becomes 0 before widening. For example, -5 gives 0 and 1024
        // stays 1024.
        service->StoreMirrorDrag(m.size > 0 ? static_cast<uint64_t>(m.size) : 0, static_cast<uint32_t>(m.count), m.info);
    }
}

void BasicDragController::Impl::OnRecvNotifyDragEndMirror(TagIPCMessageItem&)
{
    LogRecv("OnRecvNotifyDragEndMirror", "recv notify file info msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        // Ends the mirror drag in the service; the message body is not read.
        service->ClearMirrorDrag();
    }
}

void BasicDragController::Impl::OnRecvNotifyDragNoSpace(TagIPCMessageItem& item)
{
    LogRecv("OnRecvNotifyDragNoSpace", "recv notify no space msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        service->RelayNotifyDragNoSpace(BodyOf(item));
    }
}

void BasicDragController::Impl::OnRecvNotifyDragCancelTransfer(TagIPCMessageItem& item)
{
    LogRecv("OnRecvNotifyDragCancelTransfer", "recv notify no space msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        // Relayed as is; an empty body is passed on when none came.
        service->RelayNotifyDragCancelTransfer(BodyOf(item));
    }
}

void BasicDragController::Impl::OnRecvNotifyDragException(TagIPCMessageItem&)
{
    LogRecv("OnRecvNotifyDragException", "recv notify drag execption msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        // Needs no body, only a live service.
        service->RelayNotifyDragException();
    }
}

void BasicDragController::Impl::OnRecvNotifyDragFileNotSupport(TagIPCMessageItem&)
{
    LogRecv("OnRecvNotifyDragFileNotSupport", "recv notify drag file not support msg");
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        service->RelayNotifyDragFileNotSupport();
    }
}

void BasicDragController::Impl::OnRecvProgressReadyMsg(TagIPCMessageItem&)
{
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        // Writes no log line and reads the service's isPad rather than this controller's own
        // isPad.
        FileDragDlgMgr::SignalProgressReady(service->isPad);
    }
}

} // namespace Exp
} // namespace Ordo
