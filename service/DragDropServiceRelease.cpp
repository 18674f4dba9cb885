// The peer's release of a PC drag: let go of the button that holds the OLE drag, check
// and send the dropped files, hand them to the engine, or relay the release to the other
// instance when the drag belongs to the other mirror window.
#include "service/DragDropService.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include "platform/Log.h"
#include "platform/PumpingWait.h"
#include "platform/StringConv.h"

#include <string>
#include <vector>

namespace {

// Tag given to every ModuleLog::Write call in this file.
constexpr const char* kTag = "DragDropService";
// SendFileNotifyEnd compares with a strict greater-than, so a 5,000,000-byte send starts the
// progress front and a send of exactly 4194304 bytes does not.
constexpr uint64_t kProgressThreshold = 4194304; // bytes; a send must exceed it to show progress
// Session name passed with the LINKBUS open command in OnDragReleasedSessionReady.
constexpr const wchar_t* kSessionName = L"com.ondrel.desklinq.file-transfer-session";

// Values of the status field of a parsed release body. OnDragReleasedReceived picks its handler by
// them, and any other value is only logged.
enum ReleaseStatus : int32_t {
    ReleaseNoCheck = 0,
    ReleaseWithCheck = 1,
    ReleaseBusy = 2,
    ReleaseSessionReady = 3,
};

} // namespace

// The body is parsed here only to choose the handler, and each handler parses the same body again
// itself.
void DragDropService::OnDragReleasedReceived(const std::string& body)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedReceived",
                     "DRAGDROP - OnDragReleasedReceived data : ", body);
    const Payload::ReleaseBody release = Payload::ParseReleaseBody(body);
    switch (release.status) {
    case ReleaseNoCheck:
        OnDragReleasedDoNotCheck(body);
        break;
    case ReleaseWithCheck:
        OnDragReleasedDoCheckDeal(body);
        break;
    case ReleaseBusy:
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedReceived",
                         "DRAGDROP - remote drag busy...");
        // Busy: the held button is let go so the local drag ends, and the result dialog shows code
        // 4 if that notice is installed.
        ReleaseLogicalMouse();
        if (resultNotices.resultDialog) {
            resultNotices.resultDialog(4);
        }
        break;
    case ReleaseSessionReady:
        OnDragReleasedSessionReady(body);
        break;
    default:
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedReceived",
                         "DRAGDROP - invalid status code : ", release.status);
        break;
    }
}

// Lets go of the button only when the drag entered the window. Then, only if a PC text drag was
// announced, it relays the release to the other instance's notify target and drops the stored
// text.
void DragDropService::OnDragReleasedDoNotCheck(const std::string& body)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedDoNotCheck",
                     "DRAGDROP - OnDragReleasedDoNotCheck data : ", body);
    Payload::ReleaseBody release = Payload::ParseReleaseBody(body);
    if (dragEnteredWindow) {
        // releasePending stays clear, so the drop that follows reads nothing.
        ReleaseLogicalMouse();
    }
    // Cleared whether or not the text drag is relayed.
    peerDragIncoming = false;
    if (dragState == PcTextDragNotified) {
        // Tells the other instance whether the window set checked by IsOtherDragWindowOpen is
        // present.
        release.relayInt2 = IsOtherDragWindowOpen() ? 1 : 0;
        PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), Msg::MSG_NOTIFY_DRAG_RELEASE,
                       Payload::BuildReleaseBody(release), false);
        std::lock_guard<std::mutex> guard(dataLock);
        textInfo.clear();
    }
}

// Chooses between relaying the release to the other instance and letting the local drop go ahead.
// On the local path, releasePending must be set before the button goes up.
void DragDropService::OnDragReleasedDoCheckDeal(const std::string& body)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedDoCheckDeal",
                     "DRAGDROP - OnDragReleasedDoCheckDeal data : ", body);
    Payload::ReleaseBody release = Payload::ParseReleaseBody(body);
    bool relay = false;
    // Relays when the announced drag came from the other instance, or when an earlier transit is
    // still marked and ExpireSilentRelay returns false.
    if (pcDragNotified) {
        // The announced drag came from the other instance.
        justTransitFromPC = true;
        NoteRelayActivity();
        relay = true;
    } else if (justTransitFromPC && !ExpireSilentRelay()) {
        relay = true;
    }
    if (!relay) {
        // For a drag from the mirror window, startFromMirrorWnd makes OnDragReleasedDoCheck only
        // close the list, and the mirror's size becomes the total that is sent.
        if (dragFromMirror) {
            startFromMirrorWnd = true;
            NoteRelayActivity();
            sendTotalSize = mirrorDragSize.load();
        }
        // The drag never entered the window, so there is no button to release and no drop follows.
        if (!dragEnteredWindow) {
            return;
        }
        if (dragState != PcFileDragNotified) {
            // No file drag was announced from this window (it left, was refused, or sharing
            // is off): let go of the button, and the drop reads nothing.
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedDoCheckDeal",
                             "DRAGDROP - release without an announced file drag, nothing sent");
            releasePending = false;
            ReleaseLogicalMouse();
            return;
        }
        // Set before the button is released, so the drop it causes sees it.
        releasePending = true;
        ReleaseLogicalMouse();
        return;
    }
    // Relay path: the button is let go and relayInt2 is forced to 1. The stored file info is
    // cleared under dataLock only after the post.
    ReleaseLogicalMouse();
    release.relayInt2 = 1;
    PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), Msg::MSG_NOTIFY_DRAG_RELEASE,
                   Payload::BuildReleaseBody(release), false);
    std::lock_guard<std::mutex> guard(dataLock);
    fileInfo.clear();
    fileInfoCount = 0;
}

// Runs when the drop is checked. It moves to PcFileSending, sends the mid notice and snapshots the
// paths and rejection lists under dataLock. It then ends in one of four ways: notices and Idle
// when nothing is sendable, only the list end for a mirror drag, a socket open when networkType is
// 0, or the list end with sendListChecked set for the bus transfer.
void DragDropService::OnDragReleasedDoCheck()
{
    if (dragState != PcFileDragNotified) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedDoCheck",
                         "DRAGDROP - check drag status but not drag file in, let it go!");
    }
    dragState = PcFileSending;
    SendFileNotifyMid();

    std::vector<std::wstring> paths;
    bool anyDirectory = false;
    bool anyInaccessible = false;
    {
        std::lock_guard<std::mutex> guard(dataLock);
        paths = dragInFilePath;
        anyDirectory = !noSupportDirFiles.empty();
        anyInaccessible = !inaccessibleFiles.empty();
    }
    // The notices are independent. A drop holding both directories and inaccessible files shows
    // the folder dialog and result dialog 2.
    if (paths.empty()) {
        // Nothing can be sent: one notice per reason.
        if (anyDirectory) {
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedDoCheck",
                             "DRAGDROP - Pure Dir, will return!");
            if (resultNotices.folderDialog) {
                resultNotices.folderDialog(true);
            }
        }
        if (anyInaccessible) {
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedDoCheck",
                             "DRAGDROP - Pure Inaccessable, will return!");
            if (resultNotices.resultDialog) {
                resultNotices.resultDialog(2);
            }
        }
        if (containsUnsupportedFile) {
            ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedDoCheck",
                             "DRAGDROP - all NotSupportTypes!");
            if (resultNotices.resultDialog) {
                resultNotices.resultDialog(1);
            }
        }
        // The mirror window's drag ends here too: it hears so, and its flags go with it.
        if (startFromMirrorWnd) {
            // PassToOtherInstance also clears the origin flags and sets Idle, so the next line
            // repeats the state change harmlessly.
            PassToOtherInstance(Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, "0\n");
        }
        dragState = Idle;
        return;
    }
    if (startFromMirrorWnd) {
        // The other instance's files: the mirror window sends them, we only close the list.
        PumpingWait::Sleep(5);
        SendFileNotifyEnd();
        return;
    }
    // DoEngineControl returns false only when there is no engine. This returns with dragState
    // still PcFileSending.
    if (!DoEngineControl(TransferModule::ControlCmd(TransferModule::CmdSendFiles, paths))) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnDragReleasedDoCheck",
                         "DRAGDROP - OnDragReleasedReceived fileTransferModule is null, return!");
        return;
    }
    if (networkType == 0) {
        // The list end follows once the engine reports its server (with the port).
        DoEngineControl(TransferModule::ControlCmd(TransferModule::CmdOpen, {L"SOCKET", localIp, L"48331"}));
        return;
    }
    // The bus transfer opens when the peer reports its session ready, with this list.
    sendListChecked = true;
    SendFileNotifyEnd();
}

// Sends the list-end notice synchronously and discards the reply. The progress front starts only
// for this instance's own send with paths and a total above the threshold. Relayed and mirror
// drags mark relayedFlag, and a mirror drag carries mirrorDragCount as blockSize and the mirror's
// info text.
void DragDropService::SendFileNotifyEnd()
{
    bool hasPaths = false;
    std::string mirrorInfo;
    {
        std::lock_guard<std::mutex> guard(dataLock);
        hasPaths = !dragInFilePath.empty();
        mirrorInfo = mirrorDragInfo;
    }
    const bool fromMirror = startFromMirrorWnd;
    const bool transit = justTransitFromPC;
    const uint64_t total = sendTotalSize;
    // Example: an own send of 10,000,000 bytes resets lastSendPercent and reports 0 of 10,000,000.
    // A transit of the same size reports nothing here.
    if (!transit && !fromMirror && hasPaths && total > kProgressThreshold) {
        lastSendPercent = 0;
        if (progressCallbacks.transferStart) {
            progressCallbacks.transferStart(isPad);
        }
        if (progressCallbacks.sendProgress) {
            progressCallbacks.sendProgress(total, 0, static_cast<int32_t>(isPad.load()));
        }
    }
    Payload::FileListEnd end;
    end.totalSize = static_cast<int64_t>(total);
    end.port = static_cast<int32_t>(serverPort.load());
    end.blockSize = fromMirror ? static_cast<int32_t>(mirrorDragCount.load()) : Payload::DefaultBlockSize;
    end.localFlag = !fromMirror;
    end.relayedFlag = transit || fromMirror;
    if (fromMirror) {
        end.info = mirrorInfo;
    }
    std::string reply;
    SendIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_FILE_NOTIFY_PAD, Msg::MSG_FILE_NOTIFY_PHONE),
                   Payload::BuildFileListEnd(end), reply);
}

// The peer's session is ready. A transit drag reposts the release to the other instance, and a
// mirror drag reposts it to the mirror target. Only this instance's own checked send configures
// the engine.
void DragDropService::OnDragReleasedSessionReady(const std::string& body)
{
    const Payload::ReleaseBody release = Payload::ParseReleaseBody(body);
    const bool transit = justTransitFromPC;
    const bool fromMirror = startFromMirrorWnd;
    ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragReleasedSessionReady",
                     "DRAGDROP - remote sesson ready justTransitFromPC: ", transit, ", startFromMirrorWnd: ",
                     fromMirror);
    if (transit) {
        PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), Msg::MSG_NOTIFY_DRAG_RELEASE,
                       Payload::BuildReleaseBody(release), false);
        return;
    }
    if (fromMirror) {
        PostIpcMessage(Msg::TARGET_NOTIFY_MIRROR, Msg::MSG_NOTIFY_DRAG_RELEASE, Payload::BuildReleaseBody(release),
                       false);
        return;
    }
    // Only the list that the drop of a send under way checked goes to the engine, once.
    if (dragState != PcFileSending || !sendListChecked.exchange(false)) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnDragReleasedSessionReady",
                         "DRAGDROP - session ready without a checked drop, nothing sent");
        return;
    }
    const int32_t blockSize = Payload::EffectiveBlockSize(release.blockSize);
    std::vector<std::wstring> paths;
    {
        std::lock_guard<std::mutex> guard(dataLock);
        paths = dragInFilePath;
    }
    const wchar_t* packageName = isPad != 0 ? L"com.ondrel.dragdrop-basic-pad" : L"com.ondrel.dragdrop-basic-phone";
    using TransferModule::ControlCmd;
    // The block-size command doubles as the check for the engine. The close mode, file list and
    // bus open follow in that order only when it succeeded.
    if (DoEngineControl(ControlCmd(TransferModule::CmdBlockSize, {std::to_wstring(blockSize)}))) {
        DoEngineControl(ControlCmd(TransferModule::CmdCloseMode, {L"no_close"}));
        DoEngineControl(ControlCmd(TransferModule::CmdSendFiles, paths));
        DoEngineControl(ControlCmd(TransferModule::CmdOpen,
                                   {L"LINKBUS", packageName, kSessionName,
                                    StringConv::Utf8ToWide(release.remoteName),
                                    StringConv::Utf8ToWide(release.remoteId)}));
    }
    // Set even when there is no engine. CancelBasicModeFileTransfer takes its full cancel path
    // only while this is true.
    transferInProcess = true;
}

// A share-restricted drag posts drop-done once, because exchange clears the flag. The entered and
// notified flags are reset for the next drag.
void DragDropService::OnDropDone()
{
    if (shareRestrictedDrag.exchange(false)) {
        PostIpcMessage(Msg::TARGET_DROP_DONE, Msg::MSG_DROP_DONE, std::string(), true);
    }
    dragEnteredWindow = false;
    pcDragNotified = false;
}
