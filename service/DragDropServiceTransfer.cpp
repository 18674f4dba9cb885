// Cancellation, exception and no-space operations of a transfer.
#include "service/DragDropService.h"
#include "service/MessageIds.h"

#include "platform/Log.h"
#include "progress/FileDragDlgMgr.h"

#include <sstream>

namespace {
constexpr const char* kTag = "DragDropService";
}

void DragDropService::CancelBasicModeFileTransfer()
{
    if (!transferInProcess) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::CancelBasicModeFileTransfer",
                         "DRAGDROP - CancelBasicModeFileTransfer but not transferInProcess, return");
        return;
    }
    if (dragState == PeerFileDragging && getFileEvent) {
        SetEvent(getFileEvent.Get());
    }
    transferInProcess = false;
    transferCanceled = true;
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE), "0", false);
    DoEngineControl(TransferModule::ControlCmd(TransferModule::CmdCancel));
    dragState = Idle;
}

void DragDropService::OnDragCancelTransfer(const std::string& body)
{
    std::istringstream in(body);
    int32_t value = 0;
    in >> value;
    if (justTransitFromPC) {
        PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER,
                       std::to_string(value) + "\n", false);
        pcDragNotified = false;
        justTransitFromPC = false;
        dragState = Idle;
    } else if (startFromMirrorWnd) {
        startFromMirrorWnd = false;
        dragFromMirror = false;
        dragState = Idle;
        PostIpcMessage(Msg::TARGET_NOTIFY_MIRROR, Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, " ", false);
    } else {
        CancelBasicModeFileTransfer();
    }
}

void DragDropService::OnDragException()
{
    if (justTransitFromPC) {
        PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), Msg::MSG_NOTIFY_DRAG_EXCEPTION,
                       std::string(), false);
        pcDragNotified = false;
        justTransitFromPC = false;
        dragState = Idle;
    } else if (!startFromMirrorWnd) {
        FileDragDlgMgr::DragFileFail(isPad);
        CancelBasicModeFileTransfer();
    } else {
        startFromMirrorWnd = false;
        dragFromMirror = false;
        dragState = Idle;
        PostIpcMessage(Msg::TARGET_NOTIFY_MIRROR, Msg::MSG_NOTIFY_DRAG_EXCEPTION, " ", false);
    }
}

void DragDropService::OnDragNoSpace(const std::string& body)
{
    std::istringstream in(body);
    int64_t size = 0;
    in >> size;
    if (justTransitFromPC) {
        PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), Msg::MSG_NOTIFY_DRAG_NO_SPACE,
                       std::to_string(size) + "\n", false);
        pcDragNotified = false;
        justTransitFromPC = false;
        dragState = Idle;
    } else if (startFromMirrorWnd) {
        startFromMirrorWnd = false;
        dragFromMirror = false;
        dragState = Idle;
        PostIpcMessage(Msg::TARGET_NOTIFY_MIRROR, Msg::MSG_NOTIFY_DRAG_NO_SPACE, " ", false);
    } else {
        DoEngineControl(TransferModule::ControlCmd(TransferModule::CmdCancel));
        FileDragDlgMgr::DragFileNoSpace(isPad);
        if (progressCallbacks.noSpaceDialog) {
            progressCallbacks.noSpaceDialog(sendTotalSize, 0);
        }
        dragState = Idle;
    }
}
