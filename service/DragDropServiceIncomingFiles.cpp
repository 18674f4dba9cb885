// The peer's file list end: relayed to the other instance, or checked here (hash, free
// space, names) and handed to the engine. IPC delivery thread.
#include "service/DragDropService.h"

#include "QuorlSoftShelf.h"
#include "QxFileUtil.h"
#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

namespace {

constexpr const char* kTag = "DragDropService";

} // namespace

void DragDropService::OnDragFileReceivedFileListEnd(const std::string& body)
{
    ++peerActivity;
    const Payload::PeerFileNotify notify = Payload::ParsePeerFileNotify(body);
    // Read as every reader does; the list end carries no shadow worth keeping.
    (void)Payload::Base64Decode(notify.shadowToken);
    const bool transit = justTransitFromPC;
    ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragFileReceivedFileListEnd",
                     "DRAGDROP - OnDragFileReceivedFileListEnd  SEND_FILELIST_END justTransitFromPC : ", transit);
    const std::string relay = Payload::BuildNotifyDragTransfer(notify.nameToken, notify.countOrSize, notify.blockSize,
                                                               notify.relayFlag, notify.relayInfo);
    if (transit) {
        PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), Msg::MSG_NOTIFY_DRAG_TRANSFER, relay,
                       false);
    } else if (mirrorDropSucceeded) {
        PraseReceivedFileListEndNames(notify.nameToken);
        PostIpcMessage(Msg::TARGET_NOTIFY_AUX, Msg::MSG_NOTIFY_DRAG_TRANSFER, relay, false);
    } else {
        OnDragFileReceivedFileListEndEx(body);
    }
}

void DragDropService::PraseReceivedFileListEndNames(const std::string& names)
{
    // The names reach the mirror window as a dropped file list, and a drop target opens what
    // such a list names: only plain leaf names, never a UNC, absolute, device or stream path.
    std::vector<std::wstring> kept;
    const std::vector<std::wstring> parts = Payload::SplitNames(Payload::Base64Decode(names));
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!IsSafeLeafName(parts[i])) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::PraseReceivedFileListEndNames",
                             "DRAGDROP - mirror drop name ", i, " is not a plain file name, left out");
            continue;
        }
        kept.push_back(parts[i]);
    }
    std::lock_guard<std::mutex> guard(dataLock);
    cachedFilePaths = std::move(kept);
}

void DragDropService::OnDragFileReceivedFileListEndEx(const std::string& body)
{
    const Payload::PeerFileNotify notify = Payload::ParsePeerFileNotify(body);
    const int32_t expected = static_cast<int32_t>(stopShareDragStateAtDrop.load());
    if (notify.hash != expected) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragFileReceivedFileListEndEx",
                         "DRAGDROP - get hash ", notify.hash, " should be ", expected, " return!");
        // A drop waiting for its own files gets none: it must end cancelled, not drop the
        // empty list it holds.
        if (!asyncMode) {
            transferCanceled = true;
        }
        if (getFileEvent) {
            SetEvent(getFileEvent.Get());
        }
        asyncMode = false;
        return;
    }
    if (!ParseReceivedDragFileList(notify.countOrSize, notify.nameToken)) {
        return;
    }
    const int32_t blockSize = Payload::EffectiveBlockSize(notify.blockSize);
    if (networkType == 1) {
        DoEngineControl(TransferModule::ControlCmd(TransferModule::CmdBlockSize, {std::to_wstring(blockSize)}));
    }
    ToStartTransfer();
    if (networkType == 1) {
        std::string networkIdCopy;
        {
            std::lock_guard<std::mutex> guard(dataLock);
            networkIdCopy = networkId;
        }
        PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_DRAG_RELEASE_RESULT_PAD, Msg::MSG_DRAG_RELEASE_RESULT_PHONE),
                       Payload::BuildLinkbusReleaseResult(networkIdCopy, blockSize), false);
    }
}

bool DragDropService::ParseReceivedDragFileList(int64_t totalSize, const std::string& names)
{
    // A negative size from the peer compares as a huge one and is refused below.
    const uint64_t total = static_cast<uint64_t>(totalSize);
    receiveTotalSize = total;
    receivedSize = 0;
    lastReceivePercent = 0;

    std::wstring drive;
    std::wstring cache;
    {
        std::lock_guard<std::mutex> guard(dataLock);
        drive = receiveDir.substr(0, 2);
        cache = cacheDir;
    }
    uint64_t available = 0;
    const bool known = InputSeam::Get()->DiskFreeSpace(drive, available);
    if (!known || available <= total) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ParseReceivedDragFileList",
                         L"DRAGDROP - cancel dragdrop due to disk is no space. Path:", drive);
        dragState = Idle;
        if (progressCallbacks.noSpaceDialog) {
            progressCallbacks.noSpaceDialog(total, 1);
        }
        SendDragReleaseResult(0);
        // The waiting drop must know that no file comes.
        transferCanceled = true;
        if (!asyncMode) {
            if (getFileEvent) {
                SetEvent(getFileEvent.Get());
            }
        } else {
            asyncMode = false;
        }
        return false;
    }

    // Every name becomes a path, here or in the engine: one unsafe name refuses the list.
    const std::vector<std::wstring> parts = Payload::SplitNames(Payload::Base64Decode(names));
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!IsSafeLeafName(parts[i])) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ParseReceivedDragFileList",
                             "DRAGDROP - refuse file list, name ", i, " is not a plain file name, return!");
            dragState = Idle;
            transferCanceled = true;
            PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_EXCEPTION_PAD, Msg::MSG_EXCEPTION_PHONE), std::string(),
                           false);
            if (!asyncMode) {
                if (getFileEvent) {
                    SetEvent(getFileEvent.Get());
                }
            } else {
                asyncMode = false;
            }
            return false;
        }
    }
    if (asyncMode) {
        return true;
    }
    if (!DE::DirectoryExists(cache)) {
        // Creates the cache folder; the path it answers is the one we already hold.
        (void)FileInfo::GetQxMirrorPath(QuorlSoftShelf::GetOndrelShareName(), true);
        SetFileAttributesW(cache.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    return DeleteDuplicateFilesInSyncMode(parts);
}
