// Drag data the peer sends while it drags text or files onto the PC: the drag's hash, its
// shadow, the press on the drop window, the start of the OLE drag out, and the relays the
// other instance needs. All on the IPC delivery thread.
#include "service/DragDropService.h"

#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "messages/MessageIds.h"
#include "messages/Payload.h"
#include "shell/DragDropWindow.h"

#include <cwchar>
#include <new>

namespace {

constexpr const char* kTag = "DragDropService";

// True when the system has swapped the mouse buttons, so the right button is the primary one;
// callers then test the right button instead of the left.
bool PrimaryButtonSwapped() { return InputSeam::Get()->Metric(SM_SWAPBUTTON) != 0; }

} // namespace

// Only a message whose hash matches the drag adopted by OnStopShare or NotifyDragComing gets
// through. The first piece (sequence 0) stores the shadow and text and marks the shadow as
// handled. The stored text is copied into a buffer the drop window takes over. The info is
// relayed, the shadow bitmap is rebuilt, and the text drag out is posted to the drop window.
void DragDropService::OnDragTextReceived(const std::string& body)
{
    const Payload::PeerTextNotify notify = Payload::ParsePeerTextNotify(body);
    std::string shadow = Payload::Base64Decode(notify.shadow);

    DragDropWindow* window = g_dragDropWindow;
    if (window == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnDragTextReceived", "DRAGDROP - pUI is NULL, return!");
        return;
    }
    // Compared as signed 32-bit values: a stored state of 0xFFFFFFFF matches a hash of -1.
    const int32_t expected = static_cast<int32_t>(stopShareDragState.load());
    if (notify.hash != expected) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragTextReceived", "DRAGDROP - get hash ",
                         notify.hash, " should be ", expected, " return!");
        return;
    }
    // Later pieces keep the shadow and text of sequence 0. Without a sequence 0 for this hash,
    // stopShareDragHandled stays false and the check below drops the drag.
    if (notify.sequence == 0) {
        std::wstring text = Payload::DecodeText(notify.text);
        std::lock_guard<std::mutex> guard(dataLock);
        shadowContent = std::move(shadow);
        receivedText = std::move(text);
        stopShareDragHandled = true;
    }
    // Refused while the shadow is not handled or while the mouse is shared between START and
    // POST_END.
    if (!CheckShadowAndMouseAvailable()) {
        return;
    }

    std::unique_ptr<wchar_t[]> buffer;
    {
        // Taken under dataLock because receivedText is replaced under the same lock when a
        // sequence 0 arrives.
        std::lock_guard<std::mutex> guard(dataLock);
        // One element for the terminator plus one spare: 5 characters get a 7-element buffer,
        // which satisfies wcscpy_s's need for room beyond the text.
        const size_t count = receivedText.size() + 2;
        // nothrow new reports a failed allocation as null instead of throwing on this thread.
        buffer.reset(new (std::nothrow) wchar_t[count]);
        if (!buffer) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnDragTextReceived",
                             "DRAGDROP - OnDragTextReceived msgText get null ptr!");
            return;
        }
        const errno_t err = wcscpy_s(buffer.get(), count, receivedText.c_str());
        if (err != 0) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnDragTextReceived",
                             "DRAGDROP - OnDragTextReceived wcscpy_s err : ", static_cast<int>(err));
            return;
        }
    }
    RelayTextInfo(notify.textInfoValue, notify.textInfo);
    SetDragShadowBitmap();
    // The drop window's queue owns the buffer from here on.
    if (!window->PostDragOut(true, std::move(buffer))) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnDragTextReceived",
                         "DRAGDROP - post drag out text failed : ", static_cast<unsigned long>(GetLastError()));
    }
}

// Sends nothing unless another drag window is open. One payload goes to two targets: the pad or
// phone notify target chosen by ById, and the aux target.
void DragDropService::RelayTextInfo(int32_t value, const std::string& info)
{
    if (!IsOtherDragWindowOpen()) {
        return;
    }
    const std::string relay = Payload::BuildNotifyTextInfo(value, info);
    PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), Msg::MSG_NOTIFY_TEXT_INFO, relay, false);
    PostIpcMessage(Msg::TARGET_NOTIFY_AUX, Msg::MSG_NOTIFY_TEXT_INFO, relay, false);
}

// Both conditions must hold. stopShareDragHandled is set only by a sequence-0 message for the
// current hash, and mouseShared is set by OnCommandStart and cleared by OnCommandPostEnd.
bool DragDropService::CheckShadowAndMouseAvailable()
{
    if (!stopShareDragHandled) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::CheckShadowAndMouseAvailable",
                         "DRAGDROP - shadow is not avaiable now, should abadon this drag!");
        return false;
    }
    if (mouseShared) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::CheckShadowAndMouseAvailable",
                         "DRAGDROP - mouse is shared, return!");
        return false;
    }
    return true;
}

// Copies the shadow with its terminator, so the bitmap buffer is always NUL-terminated while
// shadowBitmapSize excludes it. An empty shadow gives a 1-byte buffer and size 0.
void DragDropService::SetDragShadowBitmap()
{
    std::lock_guard<std::mutex> guard(dataLock);
    const size_t size = shadowContent.size();
    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[size + 1]);
    if (!copy) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::SetDragShadowBitmap",
                         "DRAGDROP - SetDragShadowBitmap shadowContent get null ptr!");
        return;
    }
    // Reading size + 1 bytes from c_str() stays in bounds because std::string always keeps a
    // terminator after its content.
    const errno_t err = memcpy_s(copy.get(), size + 1, shadowContent.c_str(), size + 1);
    if (err != 0) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::SetDragShadowBitmap",
                         "DRAGDROP - SetDragShadowBitmap memcpy_s err : ", static_cast<int>(err));
        return;
    }
    // Replacing the bitmap frees the one of an earlier drag.
    shadowBitmap = std::move(copy);
    shadowBitmapSize = static_cast<uint32_t>(size);
}

// Dispatches on notifyType. A drag starts with NotifyDragComing, which adopts the hash, and then
// brings the list start, a press, the list end or a not-supported notice.
void DragDropService::OnDragFileReceived(const std::string& body)
{
    const Payload::PeerFileNotify notify = Payload::ParsePeerFileNotify(body);
    switch (notify.notifyType) {
    case Payload::NotifyListStart:
        OnDragFileReceiveFileListStart(notify.hash, notify.sequence, Payload::Base64Decode(notify.shadowToken));
        // Only when networkType is 1 is the list's file info also relayed to the pad or phone
        // notify target.
        if (networkType == 1) {
            PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), Msg::MSG_NOTIFY_FILE_INFO,
                           Payload::BuildNotifyFileInfo(notify.nameToken, notify.countOrSize), false);
        }
        break;
    case Payload::NotifyListEnd:
        OnDragFileReceivedFileListEnd(body);
        break;
    // The peer's drag is no longer treated as incoming. The primary button is pressed at the drop
    // window only if it is not already down, so a held button is not pressed twice.
    case Payload::NotifyPress: {
        peerDragIncoming = false;
        nudgeMouse = true;
        const bool pressed = PrimaryButtonSwapped() ? IsRightButtonPressed() : IsLeftButtonPressed();
        if (!pressed) {
            DownMouseAtDragDropWindow();
        }
        break;
    }
    case Payload::NotifyNotSupported:
        // Not in transit from the PC, the notice becomes the local result dialog. Otherwise it is
        // passed on to the pad or phone target.
        if (!justTransitFromPC) {
            if (resultNotices.resultDialog) {
                resultNotices.resultDialog(1);
            }
        } else {
            PostIpcMessage(ById(Msg::TARGET_NOTIFY_PAD, Msg::TARGET_NOTIFY_PHONE), Msg::MSG_NOTIFY_DRAG_FILE_NOT_SUPPORT,
                           Payload::BuildNotifyFileNotSupport(body), false);
        }
        break;
    // Starts a fresh incoming drag: the handled flag is cleared so the new hash needs its own
    // sequence-0 shadow, and the hash becomes the state that later text and list-start messages
    // must match.
    case Payload::NotifyDragComing: {
        peerDragIncoming = true;
        nudgeMouse = false;
        stopShareDragHandled = false;
        // A new drag: what cancelled or released an earlier one must not end this one, nor a
        // relay whose other side fell silent steer it.
        transferCanceled = false;
        ExpireSilentRelay();
        logicalMouseReleased = false;
        stopShareDragState = static_cast<uint32_t>(notify.hash);
        std::shared_ptr<InputSeam> seam = InputSeam::Get();
        // The last pixel of the primary screen: on 1920x1080 the cursor goes to (1919, 1079).
        const int cornerX = seam->Metric(SM_CXSCREEN) - 1;
        const int cornerY = seam->Metric(SM_CYSCREEN) - 1;
        // The cursor sits at the corner on both sides of raising the drop window, since the press
        // below looks for the window under the cursor.
        seam->MoveCursor(cornerX, cornerY);
        DragDropWindow::ShowDragDropWindow(true);
        seam->MoveCursor(cornerX, cornerY);
        // IsLeft/RightButtonPressed ask the host when this process may not read the button.
        const bool pressed = PrimaryButtonSwapped() ? IsRightButtonPressed() : IsLeftButtonPressed();
        if (!pressed) {
            DownMouseAtDragDropWindow();
        }
        break;
    }
    default:
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnDragFileReceived",
                         "DRAGDROP - notifyType is invalid : ", notify.notifyType);
        break;
    }
}

// Clears the cached paths and turns off icon placement, so RecordIconDropPoint and OnFileArrived
// do nothing until it is enabled again. It then applies the same hash and sequence-0 rules as text
// and posts a file drag out with no text buffer.
void DragDropService::OnDragFileReceiveFileListStart(int32_t hash, int32_t sequence, std::string shadow)
{
    {
        std::lock_guard<std::mutex> guard(dataLock);
        cachedFilePaths.clear();
    }
    containsUnsupportedFile = false;
    setIconPosAfterDrop = false;

    DragDropWindow* window = g_dragDropWindow;
    if (window == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnDragFileReceiveFileListStart",
                         "DRAGDROP - pUI is NULL, return!");
        return;
    }
    const int32_t expected = static_cast<int32_t>(stopShareDragState.load());
    if (hash != expected) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::OnDragFileReceiveFileListStart",
                         "DRAGDROP - get hash ", hash, " should be ", expected, " return!");
        return;
    }
    if (sequence == 0) {
        std::lock_guard<std::mutex> guard(dataLock);
        shadowContent = std::move(shadow);
        stopShareDragHandled = true;
    }
    if (!CheckShadowAndMouseAvailable()) {
        return;
    }
    SetDragShadowBitmap();
    if (!window->PostDragOut(false, nullptr)) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::OnDragFileReceiveFileListStart",
                         "DRAGDROP - post drag out file failed : ", static_cast<unsigned long>(GetLastError()));
    }
}
