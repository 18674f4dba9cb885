// Receiving the peer's files on the PC: the drop that asks for them, the engine's start
// and the cache names. The wait for the files is ReceiveWait's.
#include "service/DragDropService.h"
#include "service/ReceiveWait.h"

#include "core/SafeName.h"
#include "platform/Log.h"
#include "messages/MessageIds.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>

namespace {

constexpr const char* kTag = "DragDropService";
constexpr uint64_t kProgressThreshold = 4194304; // bytes; a receive must exceed it to show progress
constexpr size_t kPathBufferLength = 4096;

int64_t SteadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void DragDropService::NoteRelayActivity()
{
    ++relayActivity;
    lastRelayWordMs = SteadyNowMs();
}

bool DragDropService::ExpireSilentRelay()
{
    if (!justTransitFromPC && !startFromMirrorWnd) {
        return false;
    }
    // Silence counts from the relay's last word, or from the first look when it has said
    // nothing yet.
    int64_t lastWord = 0;
    if (lastRelayWordMs.compare_exchange_strong(lastWord, SteadyNowMs())) {
        return false;
    }
    const int64_t silentMs = SteadyNowMs() - lastWord;
    if (silentMs < static_cast<int64_t>(ReceiveWait::RelaySilenceLimitMs())) {
        return false;
    }
    ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ExpireSilentRelay",
                     "DRAGDROP - the relayed drag's other side said nothing for ", silentMs,
                     " ms, the relay is over");
    ClearDragOriginFlags();
    if (dragState == PcFileSending) {
        dragState = Idle;
    }
    return true;
}

bool DragDropService::FailWaitingMirrorDrop()
{
    if (!mirrorDropSucceeded || asyncMode || dragState != PeerFileDragging) {
        return false;
    }
    // Marked before the wake, so the drop sees the failure.
    transferCanceled = true;
    if (getFileEvent) {
        SetEvent(getFileEvent.Get());
    }
    return true;
}

bool DragDropService::IsSafeLeafName(const std::wstring& name)
{
    return BasicDragCore::IsSafeLeafName(name);
}

void DragDropService::ToStartTransfer()
{
    const uint64_t total = receiveTotalSize;
    if (total > kProgressThreshold) {
        if (progressCallbacks.transferStart) {
            progressCallbacks.transferStart(isPad);
        }
        if (progressCallbacks.sendProgress) {
            progressCallbacks.sendProgress(total, 0, static_cast<int32_t>(isPad.load()));
        }
    }
    if (!HasEngine()) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ToStartTransfer",
                         "DRAGDROP - ToStartTransfer fileTransferModule is null, return!");
        return;
    }
    std::wstring dir;
    std::wstring ip;
    {
        std::lock_guard<std::mutex> guard(dataLock);
        dir = receiveDir;
        ip = localIp;
    }
    using TransferModule::ControlCmd;
    DoEngineControl(ControlCmd(TransferModule::CmdReceiveDir, {dir}));
    const uint32_t network = networkType;
    if (network == 0) {
        // transferInProcess follows when the server reports that it started.
        DoEngineControl(ControlCmd(TransferModule::CmdOpen, {L"SOCKET", ip, L"48331"}));
    } else if (network == 1) {
        DoEngineControl(ControlCmd(TransferModule::CmdCloseMode, {L"close"}));
        DoEngineControl(ControlCmd(TransferModule::CmdOpen,
                                   {L"LINKBUS",
                                    isPad != 0 ? L"com.ondrel.dragdrop-basic-pad" : L"com.ondrel.dragdrop-basic-phone",
                                    L"com.ondrel.desklinq.file-transfer-session"}));
        transferInProcess = true;
    }
}

bool DragDropService::ReceiveDroppedFiles(bool asynchronous, const std::wstring& targetDir)
{
    // The caller holds its reference to the service; keep ours while we may wait.
    std::shared_ptr<DragDropService> self = weak_from_this().lock();
    // Released over the mirror window: the names that come are the other peer's, not files here.
    const bool mirrorDrop = mirrorDropSucceeded;
    std::wstring dir = targetDir;
    if (!asynchronous) {
        std::lock_guard<std::mutex> guard(dataLock);
        dir = cacheDir;
    }
    RecordIconDropPoint();
    {
        std::lock_guard<std::mutex> guard(dataLock);
        receiveDir = dir;
    }
    stopShareDragStateAtDrop = stopShareDragState.load();
    if (!asynchronous && getFileEvent) {
        // Before asking: a quick refusal of the peer must not be lost.
        ResetEvent(getFileEvent.Get());
    }
    SendDragReleaseResult(1);
    if (asynchronous) {
        return true;
    }
    return ReceiveWait::WaitForPeerFiles(*this, mirrorDrop);
}

bool DragDropService::DeleteDuplicateFilesInSyncMode(const std::vector<std::wstring>& names)
{
    std::wstring cache;
    {
        std::lock_guard<std::mutex> guard(dataLock);
        cachedFilePaths.clear();
        cache = cacheDir;
    }
    std::vector<std::wstring> paths;
    if (cache.empty()) {
        // Without a cache folder a name would be taken from the drive's root.
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::DeleteDuplicateFilesInSyncMode",
                         "DRAGDROP - cache folder unknown, no file names kept");
        return true;
    }
    std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[kPathBufferLength]);
    {
        std::lock_guard<std::recursive_mutex> cacheGuard(cacheLock);
        for (const std::wstring& name : names) {
            if (!IsSafeLeafName(name)) {
                ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::DeleteDuplicateFilesInSyncMode",
                                 "DRAGDROP - name is not a plain file name, skipped");
                continue;
            }
            // The cache folder comes with its trailing separator; a doubled one would reach
            // the application in the dropped paths.
            const std::wstring path = (cache.back() == L'\\' ? cache : cache + L"\\") + name;
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                DeleteFileW(path.c_str());
            }
            if (!buffer || wcsncpy_s(buffer.get(), kPathBufferLength, path.c_str(), kPathBufferLength - 1) != 0) {
                ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::DeleteDuplicateFilesInSyncMode",
                                 "DRAGDROP - copy file name failed, continue...");
                continue;
            }
            paths.emplace_back(buffer.get());
        }
    }
    std::lock_guard<std::mutex> guard(dataLock);
    cachedFilePaths = std::move(paths);
    return true;
}
