/*
 * Implements the IDropSource for drags out onto the PC. OLE's drag loop calls QueryContinueDrag,
 * which runs Decide behind an exception barrier. Decide first cancels on Escape or a logical
 * release, then keeps going while the left button is held. Once the button is up it checks where
 * the cursor is: a text drag is reported and dropped, while a file drag checks the destination,
 * has a receiver fetch the files, and puts the received list on the data object. GiveFeedback
 * records the last effect for that release check. A receiver set with InstallDropReceiver replaces
 * DragSession::ReceiveDroppedFiles.
 */
#include "shell/QxExScreenDropSource.h"

#include "platform/EntryBarrier.h"
#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "platform/PumpingWait.h"
#include "platform/Scoped.h"
#include "shell/DragSession.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr const char* kTag = "Dragdrop";
// How long a release over the other instance's window waits for that instance's relay.
constexpr uint32_t kDefaultRelayedReleaseWaitMs = 500;
constexpr DWORD kRelayedReleasePollMs = 10;

// Atomic because SetRelayedReleaseWaitMs may change it while a drag loop reads it.
std::atomic<uint32_t> relayedReleaseWaitMs{kDefaultRelayedReleaseWaitMs};

std::mutex g_receiverLock;
DropReceiver g_receiver;

// The receiver is copied under the lock and called outside it. A receiver that installs another
// receiver would otherwise deadlock on the non-recursive mutex.
void Receive(DragSession& service, bool asynchronous, const std::wstring& targetDir)
{
    DropReceiver receiver;
    {
        std::lock_guard<std::mutex> guard(g_receiverLock);
        receiver = g_receiver;
    }
    if (receiver) {
        receiver(service, asynchronous, targetDir);
    } else {
        service.ReceiveDroppedFiles(asynchronous, targetDir);
    }
}

// The dialog is shown only when one has been registered.
void ShowAccessDenied(DragSession& service)
{
    if (service.resultNotices.resultDialog != nullptr) {
        service.resultNotices.resultDialog(3);
    }
}

} // namespace

// Installing an empty receiver restores the service's own ReceiveDroppedFiles.
void InstallDropReceiver(DropReceiver receiver)
{
    std::lock_guard<std::mutex> guard(g_receiverLock);
    g_receiver = std::move(receiver);
}

HRESULT QxExScreenDropSource::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_IDropSource) {
        *object = static_cast<IDropSource*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG QxExScreenDropSource::AddRef() { return ++refCount; }

ULONG QxExScreenDropSource::Release()
{
    const ULONG count = --refCount;
    if (count == 0) {
        delete this;
    }
    return count;
}

// Any format other than CF_HDROP is treated as text when the button is released.
void QxExScreenDropSource::SetDragData(QxExScreenDataObject* object, CLIPFORMAT dragFormat)
{
    dataObject = object;
    format = dragFormat;
}

// The effect is stored so that the release check can refuse a drag that no target accepted.
HRESULT QxExScreenDropSource::GiveFeedback(DWORD effect)
{
    lastEffect = effect;
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

HRESULT QxExScreenDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
    // An exception inside the OLE drag loop cancels the drag rather than unwinding through it.
    return EntryBarrier::Answer<HRESULT>(kTag, "QxExScreenDropSource::QueryContinueDrag", DRAGDROP_S_CANCEL,
                                         [&] { return Decide(escapePressed, keyState); });
}

HRESULT QxExScreenDropSource::Decide(BOOL escapePressed, DWORD keyState)
{
    // Our own reference: teardown on another thread cannot free the service mid-decision.
    std::shared_ptr<DragSession> service = DragSession::Current();
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "QxExScreenDropSource::CheckIsCancel",
                         "DRAGDROP - QueryContinueDrag DragDropService GetInstance failed!");
        return DRAGDROP_S_CANCEL;
    }
    HRESULT hr = CheckIsCancel(*service, escapePressed);
    if (hr != S_OK) {
        return hr;
    }
    // The left button is the only one checked. While it is down the drag continues, and the first
    // call after it goes up decides the drop.
    if (keyState & MK_LBUTTON) {
        return S_OK;
    }
    hr = IsDropInValidArea(*service);
    if (hr != S_OK) {
        return hr;
    }
    if (format != CF_HDROP) {
        // Text: OLE hands it to the target.
        service->SendDragReleaseResult(0);
        return DRAGDROP_S_DROP;
    }
    return CheckAccessable(*service);
}

HRESULT QxExScreenDropSource::CheckIsCancel(DragSession& service, BOOL escapePressed)
{
    if (escapePressed) {
        ModuleLog::Write(ModuleLog::Error, kTag, "QxExScreenDropSource::CheckIsCancel",
                         "DRAGDROP - cancel dragdrop due to EscapePressed");
        service.dragState = Idle;
        service.SendDragReleaseResult(0);
        return DRAGDROP_S_CANCEL;
    }
    // A logical release cancels without resetting the state or sending a result.
    if (service.logicalMouseReleased) {
        return DRAGDROP_S_CANCEL;
    }
    return S_OK;
}

HRESULT QxExScreenDropSource::IsDropInValidArea(DragSession& service)
{
    std::shared_ptr<InputSeam> seam = InputSeam::Get();
    POINT cursor{};
    seam->CursorPos(cursor);
    const bool overOwnWindow = service.IsOverDragWindow(cursor.x, cursor.y);
    const std::wstring className = seam->ClassNameOf(seam->WindowAt(cursor));
    // Before the effect: that window takes our drag only to announce it to its peer (it
    // reads none of our data), and a release there is how the drag passes on.
    if (!overOwnWindow && className == L"basic_drag_drop_window") {
        return ReleaseOverOtherInstance(service);
    }
    // The mask clears DROPEFFECT_SCROLL, so a target that only scrolls counts as offering no
    // effect.
    if ((lastEffect & 0x7FFFFFFF) == 0) {
        ModuleLog::Write(ModuleLog::Error, kTag, "QxExScreenDropSource::IsDropInValidArea",
                         "DRAGDROP - cancel dragdrop due to effect is invaild: ", lastEffect);
        service.dragState = Idle;
        service.SendDragReleaseResult(0);
        return DRAGDROP_S_CANCEL;
    }
    // A release over our own window is cancelled without resetting the state or sending a result.
    if (overOwnWindow) {
        return DRAGDROP_S_CANCEL;
    }
    if (service.justTransitFromPC) {
        return DRAGDROP_S_CANCEL;
    }
    // A release over a window of this class is recorded in mirrorDropSucceeded before the drop
    // goes ahead.
    if (className == L"drag_drop_window") {
        service.mirrorDropSucceeded = true;
    }
    return S_OK;
}

HRESULT QxExScreenDropSource::ReleaseOverOtherInstance(DragSession& service)
{
    // The other instance's peer decides: when it took the drag, its release is relayed to
    // ours (and answers our peer) right after the button it held goes up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(relayedReleaseWaitMs.load());
    // With the default of 500 ms and a 10 ms poll, this makes at most about 50 sleeps, and it
    // stops early once either flag is set.
    while (!service.justTransitFromPC && !service.releaseRelayed && std::chrono::steady_clock::now() < deadline) {
        PumpingWait::Sleep(kRelayedReleasePollMs);
    }
    if (service.justTransitFromPC || service.releaseRelayed) {
        return DRAGDROP_S_CANCEL;
    }
    // Nobody answered our peer: it must hear that its drag ended without a transfer.
    ModuleLog::Write(ModuleLog::Info, kTag, "QxExScreenDropSource::IsDropInValidArea",
                     "DRAGDROP - released over the other instance's window and not passed on, drag canceled ...");
    service.dragState = Idle;
    service.SendDragReleaseResult(0);
    return DRAGDROP_S_CANCEL;
}

void QxExScreenDropSource::SetRelayedReleaseWaitMs(uint32_t milliseconds)
{
    // Zero restores the default.
    relayedReleaseWaitMs = milliseconds == 0 ? kDefaultRelayedReleaseWaitMs : milliseconds;
}

HRESULT QxExScreenDropSource::CheckAccessable(DragSession& service)
{
    bool canDrop = true;
    bool canCreate = true;
    // The buffer is zero-filled, so path.data() is a terminated string even if IsExplorer writes
    // nothing into it.
    std::vector<wchar_t> path(kDropPathCapacity, L'\0');
    const bool inShellFolder = IsExplorer(path.data(), canDrop, canCreate);
    if (!canDrop) {
        ModuleLog::Write(ModuleLog::Error, kTag, "QxExScreenDropSource::CheckAccessable",
                         "DRAGDROP - CANT drop in some window(like my computer, net etc..), drag canceled ...");
        service.SendDragReleaseResult(0);
        service.dragState = Idle;
        return DRAGDROP_S_CANCEL;
    }
    // Unlike a target that cannot take a drop, this case also shows the access-denied dialog.
    if (!canCreate) {
        ModuleLog::Write(ModuleLog::Info, kTag, "QxExScreenDropSource::CheckAccessable",
                         "DRAGDROP - DRAGDROP - FilePath unable to create file, drag canceled ...");
        service.SendDragReleaseResult(0);
        service.dragState = Idle;
        ShowAccessDenied(service);
        return DRAGDROP_S_CANCEL;
    }
    // FileDropTarget::Enter treats a drag as a new PC drag only while asyncMode is false.
    service.asyncMode = inShellFolder;
    Receive(service, inShellFolder, std::wstring(path.data()));
    // A canceled transfer resets the state but sends no result here.
    if (service.transferCanceled) {
        service.dragState = Idle;
        return DRAGDROP_S_CANCEL;
    }

    // The data object now lists the files as they are on the PC.
    std::vector<std::wstring> received;
    {
        // Copied under dataLock so the list cannot change while it is being read.
        std::lock_guard<std::mutex> guard(service.dataLock);
        received = service.cachedFilePaths;
    }
    UniqueStgMedium list;
    HGLOBAL names = nullptr;
    // Without a data object or a block, nothing is set, and the result still depends only on
    // inShellFolder.
    if (dataObject && QxExScreenDataObject::CopyFileNameToHGlobal(&names, received)) {
        list.ResetGlobal(names);
        FORMATETC fileFormat{};
        fileFormat.cfFormat = CF_HDROP;
        fileFormat.ptd = nullptr;
        fileFormat.dwAspect = DVASPECT_CONTENT;
        fileFormat.lindex = -1;
        fileFormat.tymed = TYMED_HGLOBAL;
        // With release FALSE, SetData stores its own copy, so `list` still owns this block and
        // frees it at the end of the scope.
        dataObject->SetData(&fileFormat, list.Ptr(), FALSE);
    }
    // In a shell folder the drag is cancelled so OLE drops nothing there. Elsewhere OLE drops the
    // data object, which now carries the received list.
    return inShellFolder ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
}
