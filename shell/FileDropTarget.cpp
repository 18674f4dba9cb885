#include "shell/FileDropTarget.h"

#include "platform/Log.h"
#include "platform/StringConv.h"
#include "service/DragDropService.h"
#include "shell/DataObjectWrapper.h"
#include "shell/DragDropWindow.h"

#include <array>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* kTag = "FileDropTarget";
constexpr UINT kNameBufferLength = 4096;

// Paths of an HDROP in its order; entries that cannot be read are skipped.
std::vector<std::wstring> ReadDroppedNames(HDROP drop, UINT& count)
{
    count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    std::vector<std::wstring> names;
    std::array<wchar_t, kNameBufferLength> buffer{};
    for (UINT index = 0; index < count; ++index) {
        buffer[0] = L'\0';
        if (DragQueryFileW(drop, index, buffer.data(), kNameBufferLength) != 0) {
            names.emplace_back(buffer.data());
        }
    }
    return names;
}

void StoreDraggedPaths(DragDropService& service, std::vector<std::wstring> paths)
{
    std::lock_guard<std::mutex> guard(service.dataLock);
    service.dragInFilePath = std::move(paths);
}

} // namespace

FileDropTarget::FileDropTarget()
{
    const HRESULT ole = OleInitialize(nullptr);
    oleInitialized = SUCCEEDED(ole);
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
    if (oleInitialized) {
        OleUninitialize();
    }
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

bool FileDropTarget::OnDragEnter(IDataObject* dataObject, DWORD, POINTL, DWORD*)
{
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::OnDragEnter",
                         "DRAGDROP - DragDropService instance is nullptr, return!");
        return false;
    }
    service->dragEnteredWindow = true;
    service->releasePending = false;
    DragDropWindow::ShowDragDropWindow(true);

    const uint32_t state = service->dragState;
    if (state == PeerFileDragging || state == PeerTextDragging) {
        // Our own drag out passes over the window.
        return true;
    }
    if (state == Idle && !service->asyncMode) {
        DataObjectWrapper* wrapper = AttachWrapper(dataObject);
        if (wrapper == nullptr) {
            ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::OnDragEnter",
                             "DRAGDROP - OnDragEnter oleDataObject is nullptr!");
            return true;
        }
        if (markerFormat != 0 && wrapper->IsDataAvailable(markerFormat)) {
            // Data the module drags out itself must not come back in.
            ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::OnDragEnter",
                             "DRAGDROP - Dragged data is prohibited");
            DetachWrapper();
            return false;
        }
        if (!ReadHdropData(wrapper)) {
            // The peer still sees a drag, of a placeholder file, and can refuse it itself.
            ModuleLog::Write(ModuleLog::Info, kTag, "FileDropTarget::OnDragEnter", "DRAGDROP - read data failed...");
            StoreDraggedPaths(*service, {L"fake.invalid"});
            service->SendFileNotifyStart();
        }
        DetachWrapper();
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

bool FileDropTarget::OnDragOver(DWORD, POINTL, DWORD*)
{
    return true;
}

bool FileDropTarget::OnDrop(IDataObject* dataObject, DWORD, POINTL, DWORD*)
{
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::OnDrop",
                         "DRAGDROP - DragDropService instance is nullptr, return!");
        return true;
    }
    if (service->releasePending) {
        // The peer took the drag: the drop completes the PC side of the send.
        ReadDropFile(AttachWrapper(dataObject));
        DetachWrapper();
    }
    service->OnDropDone();
    return true;
}

void FileDropTarget::OnDragLeave()
{
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    if (!service) {
        return;
    }
    const uint32_t state = service->dragState;
    if (state == PcFileDragNotified || state == PcTextDragNotified) {
        ModuleLog::Write(ModuleLog::Info, kTag, "FileDropTarget::OnDragLeave",
                         "DRAGDROP - OnDragEnd status invalid, set status null!");
        service->dragState = Idle;
    }
    service->OnDropDone();
}

bool FileDropTarget::ReadHdropData(DataObjectWrapper* wrapper)
{
    if (wrapper == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadHdropData",
                         "DRAGDROP - ReadHdropData pDataObject is null");
        return false;
    }
    if (!DragDropService::GetInstance()) {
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
    std::wstring text;
    {
        GlobalLockGuard lock(memory.Get());
        if (lock.Get() == nullptr) {
            ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::DoDragText", "DRAGDROP - drag text lpSrc is null");
            return false;
        }
        // Never read past the block, even when the source left out the terminator.
        const SIZE_T size = lock.Size();
        if (format == CF_TEXT) {
            // ANSI-only text is in the system's code page.
            const char* ansi = static_cast<const char*>(lock.Get());
            text = StringConv::AnsiToWide(std::string(ansi, strnlen(ansi, size)));
        } else {
            const wchar_t* wide = static_cast<const wchar_t*>(lock.Get());
            text.assign(wide, wcsnlen(wide, size / sizeof(wchar_t)));
        }
    }
    memory.Reset();
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        service->SendTextNotify(text);
    }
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
    UniqueHGlobal memory = wrapper->GetGlobalData(format);
    if (!memory) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::DoDragFile", "DRAGDROP - drag file hg is null");
        return false;
    }
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::DoDragFile", "DRAGDROP - DragDropService is null");
        return false;
    }
    {
        GlobalLockGuard lock(memory.Get());
        if (lock.Get() == nullptr) {
            ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::DoDragFile", "DRAGDROP - drag file hdrop is null");
            return false;
        }
        UINT count = 0;
        std::vector<std::wstring> names = ReadDroppedNames(static_cast<HDROP>(memory.Get()), count);
        service->draggedFileCount = count;
        StoreDraggedPaths(*service, std::move(names));
    }
    memory.Reset();
    service->SendFileNotifyStart();
    return true;
}

bool FileDropTarget::ReadDropFile(DataObjectWrapper* wrapper)
{
    if (wrapper == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadDropFile",
                         "DRAGDROP - OnDragEnter oleDataObject is nullptr!");
        return true;
    }
    UniqueHGlobal memory = wrapper->GetGlobalData(CF_HDROP);
    if (!memory) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadDropFile", "DRAGDROP - drag file hg is null");
        return false;
    }
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadDropFile", "DRAGDROP - DragDropService is null");
        return false;
    }
    {
        GlobalLockGuard lock(memory.Get());
        if (lock.Get() == nullptr) {
            ModuleLog::Write(ModuleLog::Error, kTag, "FileDropTarget::ReadDropFile",
                             "DRAGDROP - drag file hdrop is null");
            return false;
        }
        UINT count = 0;
        StoreDraggedPaths(*service, ReadDroppedNames(static_cast<HDROP>(memory.Get()), count));
    }
    // Freed before the check, which sends to the peer and may block for a while.
    memory.Reset();
    service->OnDragReleasedDoCheck();
    return true;
}
