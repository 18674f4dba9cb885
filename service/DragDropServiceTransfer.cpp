// Cancellation, exception and no-space operations of a transfer.
#include "service/DragDropService.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include "platform/Log.h"
#include "progress/FileDragDlgMgr.h"


namespace {
constexpr const char* kTag = "DragDropService";
}

void DragDropService::CancelBasicModeFileTransfer()
{
    if (!transferInProcess) {
        // A drop waiting for files whose transfer has not opened yet ends here too.
        if (receiveWaiting && getFileEvent) {
            transferCanceled = true;
            SetEvent(getFileEvent.Get());
            DoEngineControl(TransferModule::ControlCmd(TransferModule::CmdCancel));
            dragState = Idle;
        }
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::CancelBasicModeFileTransfer",
                         "DRAGDROP - CancelBasicModeFileTransfer but not transferInProcess, return");
        return;
    }
    // Marked before the waiting drop wakes, so it sees the cancel.
    transferCanceled = true;
    if (dragState == PeerFileDragging && getFileEvent) {
        SetEvent(getFileEvent.Get());
    }
    transferInProcess = false;
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE), "0", false);
    DoEngineControl(TransferModule::ControlCmd(TransferModule::CmdCancel));
    dragState = Idle;
}

// A transfer report about a drag that belongs to the other instance goes there: to the
// other instance's notify target when this PC drag was passed on, to the mirror window when
// the drag came from it, to the auxiliary side that carries the files of a drop onto the
// mirror window. True when the report was passed on.
bool DragDropService::PassToOtherInstance(int32_t notifyId, const std::string& transitBody)
{
    if (justTransitFromPC) {
        PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), notifyId, transitBody, false);
        ClearDragOriginFlags();
        dragState = Idle;
        return true;
    }
    if (startFromMirrorWnd) {
        ClearDragOriginFlags();
        dragState = Idle;
        PostIpcMessage(Msg::TARGET_NOTIFY_MIRROR, notifyId, " ", false);
        return true;
    }
    if (FailWaitingMirrorDrop()) {
        PostIpcMessage(Msg::TARGET_NOTIFY_AUX, notifyId, transitBody, false);
        ClearDragOriginFlags();
        dragState = Idle;
        return true;
    }
    return false;
}

void DragDropService::OnDragCancelTransfer(const std::string& body)
{
    const int32_t value = Payload::ParseInt32(body);
    if (!PassToOtherInstance(Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, std::to_string(value) + "\n")) {
        CancelBasicModeFileTransfer();
    }
}

void DragDropService::OnDragException()
{
    if (!PassToOtherInstance(Msg::MSG_NOTIFY_DRAG_EXCEPTION, std::string())) {
        FileDragDlgMgr::DragFileFail(isPad);
        CancelBasicModeFileTransfer();
    }
}

void DragDropService::OnDragNoSpace(const std::string& body)
{
    const int64_t size = Payload::ParseInt64(body);
    if (!PassToOtherInstance(Msg::MSG_NOTIFY_DRAG_NO_SPACE, std::to_string(size) + "\n")) {
        DoEngineControl(TransferModule::ControlCmd(TransferModule::CmdCancel));
        FileDragDlgMgr::DragFileNoSpace(isPad);
        if (progressCallbacks.noSpaceDialog) {
            progressCallbacks.noSpaceDialog(sendTotalSize, 0);
        }
        dragState = Idle;
    }
}
