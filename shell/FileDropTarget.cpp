#include "shell/FileDropTarget.h"

#include "platform/EntryBarrier.h"
#include "platform/Log.h"
#include "platform/StringConv.h"
#include "shell/DragSession.h"
#include "messages/Payload.h"
#include "shell/DataObjectWrapper.h"
#include "shell/DragDropWindow.h"
#include "shell/DroppedData.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kTag = "FileDropTarget";

// The files are read after the drop returns, so a source that may only move them could
// delete them first: the drop is taken as a copy or not at all.
bool OffersCopy(const DWORD* effect) { return effect != nullptr && (*effect & DROPEFFECT_COPY) != 0; }

// The answer to the source: a copy when it allows one, otherwise nothing.
void AnswerCopy(DWORD* effect)
{
    if (effect != nullptr) {
        *effect = OffersCopy(effect) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
}

void StoreDraggedPaths(DragSession& service, std::vector<std::wstring> paths)
{
    std::lock_guard<std::mutex> guard(service.dataLock);
    service.dragInFilePath = std::move(paths);
}

// A drag that ends on the window without a send keeps none of its paths, so no later
// release can send them. The list of a send under way stays.
void ForgetDraggedPaths(DragSession& service)
{
    if (service.dragState == PcFileSending) {
        return;
    }
    StoreDraggedPaths(service, {});
}

// The source's UI thread waits in DoDragDrop (across processes, in a COM call) until Drop
// returns: the list is copied in Drop, and the check, which opens the files and talks to
// the peer, runs from our UI thread's queue after the drop has returned.
void PostReleasedCheck()
{
    DuiLib::UIMainQueue::getInstance().dispatch([] {
        std::shared_ptr<DragSession> service = DragSession::Current();
        if (!service) {
            return;
        }
        // A check stopped by an exception ends the drop as a refused one would.
        EntryBarrier::Run(
            kTag, "FileDropTarget::ReleasedCheck", [&] { service->OnDragReleasedDoCheck(); },
            [&] { ForgetDraggedPaths(*service); });
        service->OnDropDone();
    });
}

} // namespace

FileDropTarget::FileDropTarget()
{
    const HRESULT helper = CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(dropHelper.ReleaseAndGetAddressOf()));
    dropHelperReady = SUCCEEDED(helper) && dropHelper;
    if (!dropHelperReady) {
        dropHelper.Reset();
    }
    markerFormat = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"QxMultiscreenDataSource"));
    if (markerFormat == 0) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::FileDropTarget",
                         "DRAGDROP - register clip board format Failed: ", GetLastError());
    }
}

FileDropTarget::~FileDropTarget()
{
    dataWrapper.reset();
    dropHelper.Reset();
}

DataObjectWrapper* FileDropTarget::AttachWrapper(IDataObject* dataObject)
{
    if (dataObject == nullptr) {
        return nullptr;
    }
    dataWrapper.reset(new (std::nothrow) DataObjectWrapper());
    if (dataWrapper) {
        dataWrapper->Attach(dataObject);
    }
    return dataWrapper.get();
}

void FileDropTarget::DetachWrapper()
{
    if (dataWrapper) {
        dataWrapper->Detach();
        dataWrapper.reset();
    }
}

bool FileDropTarget::OnDragEnter(IDataObject* dataObject, DWORD, POINTL, DWORD* effect)
{
    bool taken = false;
    EntryBarrier::Run(
        kTag, "FileDropTarget::OnDragEnter", [&] { taken = Enter(dataObject, effect); },
        [&] { taken = Refuse(effect, false); });
    return taken;
}

bool FileDropTarget::OnDrop(IDataObject* dataObject, DWORD, POINTL, DWORD* effect)
{
    bool taken = false;
    EntryBarrier::Run(
        kTag, "FileDropTarget::OnDrop", [&] { taken = Drop(dataObject, effect); },
        [&] { taken = Refuse(effect, true); });
    return taken;
}

void FileDropTarget::OnDragLeave()
{
    EntryBarrier::Run(
        kTag, "FileDropTarget::OnDragLeave", [&] { Leave(); }, [&] { DetachWrapper(); });
}

bool FileDropTarget::Refuse(DWORD* effect, bool endDrop)
{
    DetachWrapper();
    if (effect != nullptr) {
        *effect = DROPEFFECT_NONE;
    }
    if (endDrop) {
        if (std::shared_ptr<DragSession> service = DragSession::Current()) {
            service->releasePending = false;
            ForgetDraggedPaths(*service);
            service->OnDropDone();
        }
    }
    return false;
}

bool FileDropTarget::Enter(IDataObject* dataObject, DWORD* effect)
{
    std::shared_ptr<DragSession> service = DragSession::Current();
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::OnDragEnter",
                         "DRAGDROP - DragDropService instance is nullptr, return!");
        return false;
    }
    service->dragEnteredWindow = true;
    service->releasePending = false;
    // The window comes up for every drag it answers but the module's own data, which it
    // refuses: that is the other instance's drag out, which starts on the same corner, and
    // raising this window over it there takes the pointer from that drag.
    struct ShowOnExit {
        bool show = true;
        ~ShowOnExit()
        {
            if (show) {
                DragDropWindow::ShowDragDropWindow(true);
            }
        }
    } shown;

    const uint32_t state = service->dragState;
    if (state == PeerFileDragging || state == PeerTextDragging) {
        // Our own drag out passes over the window.
        return true;
    }
    if (state == Idle && !service->asyncMode) {
        if (!OffersCopy(effect)) {
            ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::OnDragEnter",
                             "DRAGDROP - drag offers no copy, refused");
            ForgetDraggedPaths(*service);
            return false;
        }
        DataObjectWrapper* wrapper = AttachWrapper(dataObject);
        if (wrapper == nullptr) {
            ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::OnDragEnter",
                             "DRAGDROP - OnDragEnter oleDataObject is nullptr!");
            return true;
        }
        if (markerFormat != 0 && wrapper->IsDataAvailable(markerFormat)) {
            DetachWrapper();
            // The other instance's drag out, announced to us beforehand, passes on to our peer;
            // nothing of its data is read here.
            if (service->AnnounceRelayedDrag()) {
                ModuleLog::Write(ModuleLog::Info, kTag, "FileDropTarget::OnDragEnter",
                                 "DRAGDROP - the other instance's drag, announced from its file info");
                AnswerCopy(effect);
                return true;
            }
            // Data the module drags out itself must not come back in.
            shown.show = false;
            ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::OnDragEnter",
                             "DRAGDROP - Dragged data is prohibited");
            return false;
        }
        if (!ReadHdropData(wrapper)) {
            // The peer still sees a drag, of a placeholder file, and can refuse it itself.
            ModuleLog::Write(ModuleLog::Info, kTag, "FileDropTarget::OnDragEnter", "DRAGDROP - read data failed...");
            StoreDraggedPaths(*service, {L"fake.invalid"});
            service->SendFileNotifyStart();
        }
        DetachWrapper();
        AnswerCopy(effect);
        return true;
    }
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDropTarget::OnDragEnter",
                     "DRAGDROP - GetDragDropState is transfering, return!");
    if (service->progressCallbacks.dragEnded) {
        service->progressCallbacks.dragEnded(service->isPad);
    }
    service->ReleaseLogicalMouse();
    return true;
}

bool FileDropTarget::OnDragOver(DWORD, POINTL, DWORD* effect)
{
    if (!OffersCopy(effect)) {
        return false;
    }
    AnswerCopy(effect);
    return true;
}

bool FileDropTarget::Drop(IDataObject* dataObject, DWORD* effect)
{
    std::shared_ptr<DragSession> service = DragSession::Current();
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::OnDrop",
                         "DRAGDROP - DragDropService instance is nullptr, return!");
        return true;
    }
    // One release, one drop: the mark is used up here.
    const bool released = service->releasePending.exchange(false);
    if (released && OffersCopy(effect)) {
        // The peer took the drag: the drop completes the PC side of the send.
        const bool listRead = ReadDropFile(AttachWrapper(dataObject));
        DetachWrapper();
        if (listRead) {
            PostReleasedCheck();
            AnswerCopy(effect);
            return true;
        }
    } else {
        if (released) {
            ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::OnDrop", "DRAGDROP - drop offers no copy, refused");
        }
        ForgetDraggedPaths(*service);
    }
    service->OnDropDone();
    AnswerCopy(effect);
    return true;
}

void FileDropTarget::Leave()
{
    std::shared_ptr<DragSession> service = DragSession::Current();
    if (!service) {
        return;
    }
    const uint32_t state = service->dragState;
    if (state == PcFileDragNotified || state == PcTextDragNotified) {
        ModuleLog::Write(ModuleLog::Info, kTag, "FileDropTarget::OnDragLeave",
                         "DRAGDROP - OnDragEnd status invalid, set status null!");
        service->dragState = Idle;
    }
    service->releasePending = false;
    ForgetDraggedPaths(*service);
    service->OnDropDone();
}

bool FileDropTarget::ReadHdropData(DataObjectWrapper* wrapper)
{
    if (wrapper == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadHdropData",
                         "DRAGDROP - ReadHdropData pDataObject is null");
        return false;
    }
    if (!DragSession::Current()) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadHdropData", "DRAGDROP - DragDropService is null");
        return false;
    }
    // Text wins over files.
    if (wrapper->IsDataAvailable(CF_UNICODETEXT)) {
        return DoDragText(wrapper, CF_UNICODETEXT);
    }
    if (wrapper->IsDataAvailable(CF_TEXT)) {
        return DoDragText(wrapper, CF_TEXT);
    }
    ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadHdropData", "DRAGDROP - cfFormat is not text");
    CLIPFORMAT format = 0;
    return DoDragFile(wrapper, format);
}

bool FileDropTarget::DoDragText(DataObjectWrapper* wrapper, CLIPFORMAT format)
{
    if (wrapper == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::DoDragText",
                         "DRAGDROP - drag text pDataObject is null");
        return false;
    }
    UniqueHGlobal memory = wrapper->GetGlobalData(format);
    if (!memory) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::DoDragText", "DRAGDROP - drag text hg is null");
        return false;
    }
    std::shared_ptr<DragSession> service = DragSession::Current();
    if (!service) {
        return true;
    }
    std::wstring text;
    {
        GlobalLockGuard lock(memory.Get());
        if (lock.Get() == nullptr) {
            ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::DoDragText", "DRAGDROP - drag text lpSrc is null");
            return false;
        }
        // Never read past the block, even when the source left out the terminator, and
        // measure before copying: every code unit is at least one UTF-8 byte, so a text of
        // more units than the limit is refused without being copied.
        const SIZE_T size = lock.Size();
        if (format == CF_TEXT) {
            // ANSI-only text is in the system's code page.
            const char* ansi = static_cast<const char*>(lock.Get());
            const size_t length = strnlen(ansi, size);
            if (length > Payload::MaxTextBytes) {
                service->RefuseTextTooLong(length);
                return true;
            }
            text = StringConv::AnsiToWide(std::string(ansi, length));
        } else {
            const wchar_t* wide = static_cast<const wchar_t*>(lock.Get());
            const size_t length = wcsnlen(wide, size / sizeof(wchar_t));
            if (length > Payload::MaxTextBytes) {
                service->RefuseTextTooLong(Utf8Length(wide, length));
                return true;
            }
            text.assign(wide, length);
        }
    }
    memory.Reset();
    service->SendTextNotify(text);
    return true;
}

bool FileDropTarget::DoDragFile(DataObjectWrapper* wrapper, CLIPFORMAT& format)
{
    if (wrapper == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::DoDragFile",
                         "DRAGDROP - drag file pDataObject is null");
        return false;
    }
    format = CF_HDROP;
    UniqueHGlobal memory = wrapper->GetGlobalData(format, TYMED_HGLOBAL);
    if (!memory) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::DoDragFile", "DRAGDROP - drag file hg is null");
        return false;
    }
    std::shared_ptr<DragSession> service = DragSession::Current();
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::DoDragFile", "DRAGDROP - DragDropService is null");
        return false;
    }
    std::optional<std::vector<std::wstring>> names = ReadDroppedFileList(memory.Get(), "FileDropTarget::DoDragFile");
    memory.Reset();
    if (!names) {
        // Announced as unreadable data by the caller.
        return false;
    }
    service->draggedFileCount = static_cast<uint32_t>(names->size());
    StoreDraggedPaths(*service, std::move(*names));
    service->SendFileNotifyStart();
    return true;
}

bool FileDropTarget::ReadDropFile(DataObjectWrapper* wrapper)
{
    if (wrapper == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadDropFile",
                         "DRAGDROP - OnDragEnter oleDataObject is nullptr!");
        return false;
    }
    std::shared_ptr<DragSession> service = DragSession::Current();
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadDropFile", "DRAGDROP - DragDropService is null");
        return false;
    }
    UniqueHGlobal memory = wrapper->GetGlobalData(CF_HDROP, TYMED_HGLOBAL);
    if (!memory) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadDropFile", "DRAGDROP - drag file hg is null");
        ForgetDraggedPaths(*service);
        return false;
    }
    std::optional<std::vector<std::wstring>> names = ReadDroppedFileList(memory.Get(), "FileDropTarget::ReadDropFile");
    // Freed before the check, which sends to the peer and may block for a while.
    memory.Reset();
    if (!names) {
        // Only the list this drop checks may be sent; an unreadable one sends nothing.
        ForgetDraggedPaths(*service);
        return false;
    }
    StoreDraggedPaths(*service, std::move(*names));
    return true;
}
