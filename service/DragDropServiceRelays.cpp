// The notify family: what one instance of the module stores and relays for the other
// (a drag that passes between the phone's and the tablet's mirror windows).
#include "service/DragDropService.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"

#include <sstream>

namespace {

std::string Line(const std::string& value)
{
    return value + "\n";
}

// The relayed drag failed on the other side: a drop onto the mirror window still waiting
// for it ends cancelled, and no flag of the drag outlives it.
void EndRelayedDrag(DragDropService& service)
{
    service.FailWaitingMirrorDrop();
    service.ClearDragOriginFlags();
    service.dragState = Idle;
}

} // namespace

void DragDropService::StoreFileInfo(const std::string& info, uint32_t count)
{
    NoteRelayActivity();
    std::lock_guard<std::mutex> guard(dataLock);
    fileInfo = info;
    fileInfoCount = count;
}

void DragDropService::StoreTextInfo(uint32_t count, const std::string& info)
{
    NoteRelayActivity();
    std::lock_guard<std::mutex> guard(dataLock);
    textInfoCount = count;
    textInfo = info;
}

void DragDropService::StoreMirrorDrag(uint64_t size, uint32_t count, const std::string& info)
{
    NoteRelayActivity();
    {
        std::lock_guard<std::mutex> guard(dataLock);
        mirrorDragInfo = info;
    }
    if (size > 0) {
        dragFromMirror = true;
        mirrorDragSize = size;
        mirrorDragCount = count;
    }
}

void DragDropService::ClearMirrorDrag()
{
    NoteRelayActivity();
    dragFromMirror = false;
    mirrorDragSize = 0;
    mirrorDragCount = 0;
}

void DragDropService::RelayNotifyDragRelease(const std::string& body)
{
    NoteRelayActivity();
    const Payload::ReleaseBody release = Payload::ParseReleaseBody(body);
    releaseRelayed = true;
    if (release.status == 1) {
        justTransitFromPC = true;
    }
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_DRAG_RELEASE_RESULT_PAD, Msg::MSG_DRAG_RELEASE_RESULT_PHONE),
                   Payload::BuildReleaseBody(release), false);
}

void DragDropService::RelayNotifyDragTransfer(const std::string& body)
{
    NoteRelayActivity();
    const Payload::NotifyDragTransfer t = Payload::ParseNotifyDragTransfer(body);
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_FILE_NOTIFY_PAD, Msg::MSG_FILE_NOTIFY_PHONE),
                   Payload::BuildRelayedFileListEnd(t.nameToken, t.countOrSize, t.blockSize, t.relayFlag,
                                                    justTransitFromPC, t.relayInfo),
                   false);
}

void DragDropService::RelayNotifySessionInfo(const std::string& body)
{
    NoteRelayActivity();
    const Payload::NotifySessionInfo s = Payload::ParseNotifySessionInfo(body);
    // Relayed as read: a missing token stays empty here, not "=".
    std::ostringstream out;
    out << 3 << ' ' << s.remoteName << ' ' << s.remoteId << ' ' << 0 << ' ' << 0 << ' ' << s.blockSize << ' '
        << s.relayText << '\n';
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_DRAG_RELEASE_RESULT_PAD, Msg::MSG_DRAG_RELEASE_RESULT_PHONE),
                   out.str(), false);
}

void DragDropService::RelayNotifyDragNoSpace(const std::string& body)
{
    NoteRelayActivity();
    const int64_t size = Payload::ParseInt64(body);
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_NO_SPACE_PAD, Msg::MSG_NO_SPACE_PHONE), Line(std::to_string(size)),
                   false);
    EndRelayedDrag(*this);
}

void DragDropService::RelayNotifyDragCancelTransfer(const std::string& body)
{
    NoteRelayActivity();
    const int32_t value = Payload::ParseInt32(body);
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE),
                   Line(std::to_string(value)), false);
    EndRelayedDrag(*this);
}

void DragDropService::RelayNotifyDragException()
{
    NoteRelayActivity();
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_EXCEPTION_PAD, Msg::MSG_EXCEPTION_PHONE), std::string(), false);
    EndRelayedDrag(*this);
}

void DragDropService::RelayNotifyDragFileNotSupport()
{
    NoteRelayActivity();
    PostIpcMessage(Msg::TARGET_DRAG, ById(Msg::MSG_FILE_NOTIFY_PAD, Msg::MSG_FILE_NOTIFY_PHONE),
                   Payload::BuildNotSupported(), false);
}

void DragDropService::OnDragTransferComplete()
{
    // Only the end of a relayed transfer: an own transfer ends on the engine's report.
    if (justTransitFromPC || startFromMirrorWnd) {
        ClearDragOriginFlags();
        dragState = Idle;
    }
}

void DragDropService::OnDropMirrorWndSuccess()
{
    NoteRelayActivity();
    // The waiting drop judges the mirror side's word, not local files: it has none here.
    if (mirrorDropSucceeded && getFileEvent) {
        SetEvent(getFileEvent.Get());
    }
}
