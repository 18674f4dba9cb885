// Creation, teardown and the plain operations of the drag-and-drop service.
#include "service/DragDropService.h"

#include "QuorlSoftShelf.h"
#include "QxFileUtil.h"
#include "platform/Log.h"
#include "platform/StringConv.h"
#include "progress/FileDragDlgMgr.h"
#include "shell/DragDropWindow.h"

#include <algorithm>
#include <cwctype>

using TransferModule::ControlCmd;
using TransferModule::SimpleFile::Callback;
using TransferModule::SimpleFile::ICallbackParam;
using TransferModule::SimpleFile::TransferService;

// Process-wide service. BasicModeInit sets it under instanceLock, and Teardown clears it.
std::shared_ptr<DragDropService> sInstance;
std::mutex instanceLock;

namespace {

constexpr const char* kTag = "DragDropService";

// Guards transferFactory. MakeEngine copies the factory under the lock and calls the copy after
// releasing it.
std::mutex factoryLock;
DragDropService::TransferFactory transferFactory;

// An installed factory wins. Otherwise the default service is built with nothrow new, so an
// allocation failure yields null rather than an exception.
std::unique_ptr<TransferService> MakeEngine(Callback callback)
{
    DragDropService::TransferFactory factory;
    {
        std::lock_guard<std::mutex> guard(factoryLock);
        factory = transferFactory;
    }
    if (factory) {
        return factory(std::move(callback));
    }
    return std::unique_ptr<TransferService>(new (std::nothrow) TransferService(std::move(callback), true));
}

// How the shell and the progress front reach the running service.
std::shared_ptr<DragSession> CurrentSession()
{
    return DragDropService::GetInstance();
}

// Poster handed to the progress front. It returns false when no service is running; otherwise the
// service's own post result is dropped and true is returned.
bool PostThroughService(int32_t target, int32_t msgId, const std::string& body, bool flag)
{
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    if (!service) {
        return false;
    }
    service->PostIpcMessage(target, msgId, body, flag);
    return true;
}

// The lengths must match, then each character pair is compared after towlower; for example "APK"
// equals "apk".
bool EqualsIgnoreCase(const std::wstring& a, const wchar_t* b)
{
    const std::wstring other(b);
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

} // namespace

DragDropService::DragDropService()
{
    resultNotices = DefaultResultNotices();
}

// Takes the engine under engineLock and destroys it outside the lock.
DragDropService::~DragDropService()
{
    // Normally Teardown has destroyed the engine already.
    std::unique_ptr<TransferService> engine = TakeEngine();
    engine.reset();
}

// Returns a copy, so the caller keeps the service alive even if Teardown clears sInstance
// meanwhile.
std::shared_ptr<DragDropService> DragDropService::GetInstance()
{
    std::lock_guard<std::mutex> guard(instanceLock);
    return sInstance;
}

void DragDropService::SetTransferFactory(TransferFactory factory)
{
    std::lock_guard<std::mutex> guard(factoryLock);
    transferFactory = std::move(factory);
}

// The lookup and poster hooks are installed first, even when the window is missing. Then at most
// one instance is created under instanceLock, and a repeated call leaves the first instance's
// settings unchanged.
void DragDropService::BasicModeInit(const std::string& localIp, uint32_t isPad, uint32_t networkType,
                                    const std::string& networkId)
{
    DragSession::InstallLookup(&CurrentSession);
    FileDragDlgMgr::InstallSuitePoster(&PostThroughService);
    if (g_dragDropWindow == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::BasicModeInit",
                         "DRAGDROP - BasicModeInit but window is null, return!!!");
        return;
    }
    std::lock_guard<std::mutex> guard(instanceLock);
    if (sInstance) {
        return;
    }
    std::shared_ptr<DragDropService> service;
    // A throwing make_shared is caught, so a failed creation is only logged and nothing is
    // published.
    try {
        service = std::make_shared<DragDropService>();
    } catch (...) {
        service.reset();
    }
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::BasicModeInit",
                         "DRAGDROP - DragDropService sInstance init failed!");
        return;
    }
    service->isPad = isPad;
    service->networkType = networkType;
    service->networkId = networkId;
    ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::BasicModeInit", "BasicModeInit networkType:",
                     networkType, ", netWorkId:", networkId);

    service->logicalMouseReleased = false;
    // The progress callbacks all point at FileDragDlgMgr functions; send and receive progress
    // share one dialog function.
    service->progressCallbacks.sendProgress = &FileDragDlgMgr::DragFileDlg;
    service->progressCallbacks.receiveProgress = &FileDragDlgMgr::DragFileDlg;
    service->progressCallbacks.noSpaceDialog = &FileDragDlgMgr::ShowNoSpaceDialog;
    service->progressCallbacks.dragEnded = &FileDragDlgMgr::DragFileDragEnded;
    service->progressCallbacks.transferStart = &FileDragDlgMgr::DragFileStart;

    // Unnamed: the other instance's host and any program in the session must not wake it.
    service->getFileEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));

    // Any existing cache directory is deleted before the service uses it.
    service->cacheDir = FileInfo::GetQxMirrorPath(QuorlSoftShelf::GetOndrelShareName(), false);
    if (!service->cacheDir.empty() && DE::DirectoryExists(service->cacheDir)) {
        DE::DeleteDirectory(service->cacheDir);
    }
    service->localIp = StringConv::Utf8ToWide(localIp);

    // The engine calls back on its own thread; it must not keep the service alive.
    std::weak_ptr<DragDropService> weak = service;
    std::unique_ptr<TransferService> engine = MakeEngine([weak](const ICallbackParam& param) {
        if (std::shared_ptr<DragDropService> self = weak.lock()) {
            self->OnTransferCallback(param);
        }
    });
    // A missing engine is only logged. The service is still published, and every DoEngineControl
    // call then returns false.
    if (!engine) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::BasicModeInit", "DRAGDROP - FileTransferModule is null!");
    }
    {
        std::lock_guard<std::mutex> engineGuard(service->engineLock);
        service->fileTransferModule = std::move(engine);
    }
    // instanceLock has been held since the sInstance check, so GetInstance never sees a service
    // that is only partly set up.
    sInstance = std::move(service);
}

// The steps run in this order: clear the cache, show failure for a transfer in flight, cancel,
// wake the waiting drop, destroy the engine, and only then unpublish.
void DragDropService::Teardown()
{
    ClearCacheDir();
    std::shared_ptr<DragDropService> service;
    {
        std::lock_guard<std::mutex> guard(instanceLock);
        service = sInstance;
    }
    if (!service) {
        return;
    }
    const uint32_t state = service->dragState;
    // Only a peer drag in progress, a PC send or async mode counts as a transfer in flight that
    // gets the failure dialog.
    if (state == PeerFileDragging || state == PcFileSending || service->asyncMode) {
        service->logicalMouseReleased = true;
        FileDragDlgMgr::DragFileFail(service->isPad);
    }
    service->DoEngineControl(ControlCmd(TransferModule::CmdCancel));
    // A drop that waits for the peer's files must not wait for a service that is gone.
    if (service->getFileEvent) {
        SetEvent(service->getFileEvent.Get());
    }
    // Destroying the engine joins its threads; after this no transfer callback runs.
    std::unique_ptr<TransferService> engine = service->TakeEngine();
    engine.reset();
    std::lock_guard<std::mutex> guard(instanceLock);
    // If another BasicModeInit published a new service in the meantime, that newer instance is
    // kept.
    if (sInstance == service) {
        sInstance.reset();
    }
}

// Holds the recursive cacheLock while it checks and deletes the directory.
void DragDropService::ClearCacheDir()
{
    std::shared_ptr<DragDropService> service = GetInstance();
    if (!service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ClearCacheDir",
                         "DRAGDROP - ClearCacheDir DragDropService GetInstance failed, return!");
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(service->cacheLock);
    if (!service->cacheDir.empty() && DE::DirectoryExists(service->cacheDir)) {
        DE::DeleteDirectory(service->cacheDir);
    }
}

std::unique_ptr<TransferService> DragDropService::TakeEngine()
{
    std::lock_guard<std::mutex> guard(engineLock);
    return std::move(fileTransferModule);
}

// Returns false only when there is no engine; DoControl's own outcome is not reported. engineLock
// stays held during the call, so TakeEngine waits for a command in progress.
bool DragDropService::DoEngineControl(const ControlCmd& cmd)
{
    std::lock_guard<std::mutex> guard(engineLock);
    if (!fileTransferModule) {
        return false;
    }
    fileTransferModule->DoControl(cmd);
    return true;
}

bool DragDropService::HasEngine() const
{
    std::lock_guard<std::mutex> guard(engineLock);
    return fileTransferModule != nullptr;
}

void DragDropService::SetPostIpcCb(PostIpcCb callback)
{
    std::lock_guard<std::mutex> guard(callbackLock);
    postIpcCb = std::move(callback);
}

void DragDropService::SetSendIpcCb(SendIpcCb callback)
{
    std::lock_guard<std::mutex> guard(callbackLock);
    sendIpcCb = std::move(callback);
}

// The callback is copied under callbackLock and run outside it, so a Set call made meanwhile does
// not wait for the running callback. The result is false when no callback is set.
bool DragDropService::PostIpcMessage(int32_t target, int32_t msgId, const std::string& body, bool flag)
{
    PostIpcCb callback;
    {
        std::lock_guard<std::mutex> guard(callbackLock);
        callback = postIpcCb;
    }
    if (!callback) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::PostIpcMessage",
                         "DRAGDROP - PostIpcMessage postIpcCb is null...");
        return false;
    }
    return callback(target, msgId, body, flag);
}

bool DragDropService::SendIpcMessage(int32_t target, int32_t msgId, const std::string& body, std::string& reply)
{
    SendIpcCb callback;
    {
        std::lock_guard<std::mutex> guard(callbackLock);
        callback = sendIpcCb;
    }
    if (!callback) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::SendIpcMessage",
                         "DRAGDROP - SendIpcMessage sendIpcCb is null...");
        return false;
    }
    // The flag passed to the send callback is always false here.
    return callback(target, msgId, body, reply, false);
}

// True only for an existing directory. A missing path or failed attribute read gives false.
bool DragDropService::IsDirector(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::IsDirector", "DRAGDROP - not support directory!");
    return true;
}

bool DragDropService::IsOtherDragWindowOpen()
{
    const bool first = FindWindowW(L"drag_drop_window", L"DragDropWindow") != nullptr;
    const bool second = FindWindowW(L"basic_drag_drop_window", L"DragDropWindowPhone") != nullptr;
    const bool third = FindWindowW(L"basic_drag_drop_window", L"DragDropWindow") != nullptr;
    // True only when the third window exists together with the first or the second.
    return third && (first || second);
}

// When the shelf reports the named property, every path is accepted. Otherwise the text after the
// last dot is checked, a path with no dot passes, and for example "setup.EXE" is refused.
bool DragDropService::IsSupportFileType(const std::wstring& path)
{
    if (QuorlSoftShelf::GetInstance()->IsSupportProperty("QXLoginGuide", "china")) {
        return true;
    }
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) {
        return true;
    }
    const std::wstring extension = path.substr(dot + 1);
    if (EqualsIgnoreCase(extension, L"apk") || EqualsIgnoreCase(extension, L"exe")) {
        ModuleLog::Write(ModuleLog::Info, kTag, "DragDropService::IsSupportFileType",
                         "DRAGDROP - Contains file types that do not support transfer ", extension);
        return false;
    }
    return true;
}

// Resets all six flags that mark where a drag came from and whether it was relayed.
void DragDropService::ClearDragOriginFlags()
{
    pcDragNotified = false;
    justTransitFromPC = false;
    mirrorDropSucceeded = false;
    startFromMirrorWnd = false;
    dragFromMirror = false;
    releaseRelayed = false;
}

// Clears only the mirror-drop and release-relayed flags; the other origin flags keep their values.
void DragDropService::OnDragOutEnded()
{
    mirrorDropSucceeded = false;
    releaseRelayed = false;
}
