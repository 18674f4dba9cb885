// Events of the transfer engine: server status, progress, error, finish and arrived files,
// for a send (PC to peer) and a receive (peer to PC). All run on the engine's thread.
#include "service/DragDropService.h"
#include "messages/MessageIds.h"

#include "platform/Log.h"
#include "platform/StringConv.h"
#include "progress/FileDragDlgMgr.h"

namespace {

constexpr const char* kTag = "DragDropService";
constexpr uint64_t kProgressThreshold = 4194304; // bytes; a transfer must exceed it to show progress

using TransferModule::SimpleFile::CallbackParam;

} // namespace

DragDropService::ResultNotices DragDropService::DefaultResultNotices()
{
    ResultNotices notices;
    notices.folderDialog = &FileDragDlgMgr::ShowFolderDialog;
    notices.resultDialog = &FileDragDlgMgr::ShowResultDialog;
    notices.transferFailed = &FileDragDlgMgr::DragFileFail;
    notices.transferNoSpace = &FileDragDlgMgr::DragFileNoSpace;
    return notices;
}

void DragDropService::OnTransferCallback(const TransferModule::SimpleFile::ICallbackParam& param)
{
    const auto* concrete = dynamic_cast<const CallbackParam*>(&param);
    if (concrete == nullptr) {
        return;
    }
    // The engine owns its event; work on a copy.
    const CallbackParam event = *concrete;
    switch (event.kind) {
    case TransferModule::SimpleFile::ServerFailed: {
        // A server that cannot open: a receiving peer waits for the server's value (and the
        // drop for the files), a sending one for the list end with the port; none will come.
        const bool receiving = dragState == PeerFileDragging;
        const bool sending = dragState == PcFileSending;
        const bool dropWaiting = receiving && !asyncMode;
        if (resultNotices.transferFailed) {
            resultNotices.transferFailed(isPad);
        }
        BasicModeServerStatusChangeNotifyCb(0, 0, event.errorCode);
        if (dropWaiting) {
            // Marked before the wake, so the drop sees the failure.
            transferCanceled = true;
            if (getFileEvent) {
                SetEvent(getFileEvent.Get());
            }
        }
        if (networkType == 1 || receiving || sending) {
            PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_EXCEPTION_PAD, Msg::MSG_EXCEPTION_PHONE), std::string(),
                           false);
        }
        break;
    }
    case TransferModule::SimpleFile::ServerStarted:
        // Under LINKBUS the session is already open; only the socket server reports a port.
        if (networkType == 0) {
            BasicModeServerStatusChangeNotifyCb(1, event.statusValue, event.errorCode);
        }
        break;
    case 2:
    case 3:
    case 6:
        break;
    default:
        BasicModeFileTranErrorCb(event);
        break;
    }
}

void DragDropService::BasicModeServerStatusChangeNotifyCb(uint32_t status, uint32_t value, uint32_t errorCode)
{
    if (status != 1) {
        dragState = Idle;
        asyncMode = false;
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::BasicModeServerStatusChangeNotifyCb",
                         "DRAGDROP - basic mode ServerStatusChangeNotifyCb failed! errCode ", errorCode);
        return;
    }
    transferInProcess = true;
    serverPort = value;
    const uint32_t state = dragState;
    if (state != PeerFileDragging && !asyncMode) {
        if (state == PcFileSending) {
            SendFileNotifyEnd();
        } else {
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::BasicModeServerStatusChangeNotifyCb",
                             "DRAGDROP - ServerStatusChangeNotifyCb invalid status : ", state);
        }
        return;
    }
    // A receive: the peer connects to the server we just opened.
    if (networkType == 0) {
        SendDragReleaseResult(value);
    }
}

void DragDropService::BasicModeFileTranErrorCb(const CallbackParam& param)
{
    switch (param.kind) {
    case TransferModule::SimpleFile::Progress: {
        const int64_t total = param.totalBytes;
        const int64_t done = param.doneBytes;
        if (total == done || static_cast<int64_t>(receiveTotalSize.load()) == done) {
            transferInProcess = false;
        }
        const uint32_t state = dragState;
        if (state != PeerFileDragging && !asyncMode) {
            if (state == PcFileSending && sendTotalSize > kProgressThreshold && total != 0) {
                const int64_t percent = done * 100 / total;
                if (percent > static_cast<int64_t>(lastSendPercent.load())) {
                    if (progressCallbacks.sendProgress) {
                        progressCallbacks.sendProgress(static_cast<uint64_t>(total), static_cast<uint64_t>(done),
                                                       static_cast<int32_t>(isPad.load()));
                    }
                    lastSendPercent = static_cast<uint32_t>(percent);
                }
            }
        } else {
            receivedSize = static_cast<uint64_t>(done);
            const uint64_t expected = receiveTotalSize;
            if (expected > kProgressThreshold) {
                const int64_t percent = done * 100 / static_cast<int64_t>(expected);
                if (percent > static_cast<int64_t>(lastReceivePercent.load())) {
                    if (progressCallbacks.receiveProgress) {
                        progressCallbacks.receiveProgress(expected, static_cast<uint64_t>(done),
                                                          static_cast<int32_t>(isPad.load()));
                    }
                    lastReceivePercent = static_cast<uint32_t>(percent);
                }
            }
        }
        break;
    }
    case TransferModule::SimpleFile::Error: {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::BasicModeFileTranErrorCb",
                         "DRAGDROP - BasicModeFileTranErrorCb, errorCode ", param.errorCode, ", DropState ",
                         dragState.load(), ", AsyncMode ", asyncMode.load());
        // A disk that filled during a receive is the user's to fix: say so, as the check
        // before the transfer would have, not merely that it failed.
        const bool diskFull = param.errorCode == ERROR_DISK_FULL && (dragState == PeerFileDragging || asyncMode);
        if (transferInProcess.exchange(false)) {
            void (*notice)(uint32_t) = diskFull ? resultNotices.transferNoSpace : resultNotices.transferFailed;
            if (notice) {
                notice(isPad);
            }
        }
        if (diskFull && progressCallbacks.noSpaceDialog) {
            progressCallbacks.noSpaceDialog(receiveTotalSize, 1);
        }
        if (dragState == PeerFileDragging && getFileEvent) {
            // Releases the drop that waits for the files.
            SetEvent(getFileEvent.Get());
        }
        dragState = Idle;
        asyncMode = false;
        PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_EXCEPTION_PAD, Msg::MSG_EXCEPTION_PHONE), std::string(), false);
        break;
    }
    case TransferModule::SimpleFile::Finished:
        BasicModeFileTranFinishCb();
        break;
    case TransferModule::SimpleFile::FileArrived:
        OnFileArrived(StringConv::WideToUtf8(param.filePath), param.fileFlag);
        break;
    default:
        break;
    }
}

void DragDropService::BasicModeFileTranFinishCb()
{
    const uint32_t state = dragState;
    if (state == PeerFileDragging && !asyncMode) {
        // A synchronous receive under a drop: the drop may go on.
        if (getFileEvent) {
            SetEvent(getFileEvent.Get());
        }
        dragState = Idle;
        return;
    }
    if (asyncMode) {
        asyncMode = false;
        if (setIconPosAfterDrop) {
            StartIconPlacement();
        }
        dragState = Idle;
        return;
    }
    if (state == PcFileSending) {
        // A send has ended: say what was left out.
        bool anyDirectory = false;
        bool anyInaccessible = false;
        {
            std::lock_guard<std::mutex> guard(dataLock);
            anyDirectory = !noSupportDirFiles.empty();
            anyInaccessible = !inaccessibleFiles.empty();
        }
        if (anyDirectory) {
            if (resultNotices.folderDialog) {
                resultNotices.folderDialog(false);
            }
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::BasicModeFileTranFinishCb",
                             "DRAGDROP - No support Dir");
        }
        if (anyInaccessible) {
            if (resultNotices.resultDialog) {
                resultNotices.resultDialog(2);
            }
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::BasicModeFileTranFinishCb",
                             "DRAGDROP - DragFileInaccessable");
        }
        if (containsUnsupportedFile) {
            if (resultNotices.resultDialog) {
                resultNotices.resultDialog(1);
            }
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::BasicModeFileTranFinishCb",
                             "DRAGDROP - ContainsUnsupportedFile");
        }
    }
    dragState = Idle;
}
