// Receiving the peer's files on the PC: the drop that asks for them, the wait for them,
// the engine's start and the cache names.
#include "service/DragDropService.h"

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
constexpr uint32_t kDefaultSilenceMs = 30000;
// The mirror side says nothing while it moves the files from one peer to the other: only a
// relay silent for longer than any real transfer is given up.
constexpr uint32_t kDefaultRelaySilenceMs = 20 * 60 * 1000;
constexpr DWORD kWaitSliceMs = 50;
constexpr int kSettleMs = 1000;
constexpr size_t kPathBufferLength = 4096;

std::atomic<uint32_t> silenceLimitMs{kDefaultSilenceMs};
std::atomic<uint32_t> relaySilenceLimitMs{kDefaultRelaySilenceMs};
std::atomic<bool> hostQuitting{false};

// What silence looks like from here: the peer's list ends, the bytes received and the
// relay's notify messages.
struct PeerWord {
    uint64_t listEnds;
    uint64_t received;
    uint64_t relay;
    bool operator!=(const PeerWord& other) const
    {
        return listEnds != other.listEnds || received != other.received || relay != other.relay;
    }
};

// The relay's messages count only for a drop whose files the mirror side carries.
PeerWord CurrentWord(const DragDropService& service, bool mirrorDrop)
{
    return PeerWord{service.peerActivity.load(), service.receivedSize.load(),
                    mirrorDrop ? service.relayActivity.load() : 0};
}

enum class GiveUpReason { Silence, RelaySilence, HostQuitting };

// End the receive as a cancel would. Silence is shown as a failure; a host that is ending
// shows nothing more. A drop onto the mirror window also tells the side that was to carry
// its files.
void GiveUp(DragDropService& service, GiveUpReason reason, bool relay)
{
    switch (reason) {
    case GiveUpReason::RelaySilence:
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ReceiveDroppedFiles",
                         "DRAGDROP - the mirror window's relay said nothing for ", relaySilenceLimitMs.load(),
                         " ms, cancel the drop!");
        break;
    case GiveUpReason::Silence:
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ReceiveDroppedFiles",
                         "DRAGDROP - no word from the peer for ", silenceLimitMs.load(), " ms, cancel the drop!");
        break;
    case GiveUpReason::HostQuitting:
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ReceiveDroppedFiles",
                         "DRAGDROP - the host is ending, cancel the drop!");
        break;
    }
    service.transferCanceled = true;
    service.transferInProcess = false;
    service.PostIpcMessage(Msg::TARGET_DRAG, service.ById(Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE),
                           "0", false);
    if (relay) {
        service.PostIpcMessage(Msg::TARGET_NOTIFY_AUX, Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, "0\n", false);
    } else {
        service.DoEngineControl(TransferModule::ControlCmd(TransferModule::CmdCancel));
    }
    service.dragState = Idle;
    service.asyncMode = false;
    if (reason != GiveUpReason::HostQuitting && service.resultNotices.transferFailed) {
        service.resultNotices.transferFailed(service.isPad);
    }
}

// A drop onto the mirror window ends on the relay's word: success unless a failure
// (no space, exception, cancel, from either side) marked it before waking us.
bool MirrorDropOutcome(DragDropService& service)
{
    if (DragDropService::GetInstance().get() != &service) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ReceiveDroppedFiles",
                         "DRAGDROP - service torn down while waiting for the mirror window, return!");
        service.transferCanceled = true;
        return false;
    }
    return !service.transferCanceled;
}

// The signaller finishes its own state change after waking us (a cancel marks itself
// after the signal; teardown drops the service last): give it a moment, then judge.
bool ReceiveOutcome(DragDropService& service)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs);
    bool tornDown = false;
    while (std::chrono::steady_clock::now() < deadline) {
        tornDown = DragDropService::GetInstance().get() != &service;
        if (tornDown || service.dragState != PeerFileDragging) {
            break;
        }
        Sleep(5);
    }
    if (tornDown) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ReceiveDroppedFiles",
                         "DRAGDROP - service torn down while waiting for files, return!");
        service.transferCanceled = true;
        return false;
    }
    if (service.transferCanceled) {
        return false;
    }
    // A transfer error wakes us like the finish does; the files tell which one it was.
    std::vector<std::wstring> expected;
    {
        std::lock_guard<std::mutex> guard(service.dataLock);
        expected = service.cachedFilePaths;
    }
    for (const std::wstring& path : expected) {
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ReceiveDroppedFiles",
                             "DRAGDROP - the transfer ended without all files, cancel the drop!");
            service.transferCanceled = true;
            return false;
        }
    }
    return true;
}

// Waits for getFileEvent in short slices so that teardown and silence end it too. A drop onto
// the mirror window waits for the peer's list end like any drop, then for the relay.
bool WaitForPeerFiles(DragDropService& service, bool mirrorDrop)
{
    const HANDLE event = service.getFileEvent.Get();
    if (event == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ReceiveDroppedFiles",
                         "DRAGDROP - get file event is null, return!");
        service.transferCanceled = true;
        return false;
    }
    const uint64_t listEndsBefore = service.peerActivity.load();
    PeerWord last = CurrentWord(service, mirrorDrop);
    auto lastHeard = std::chrono::steady_clock::now();
    for (;;) {
        const DWORD result = WaitForSingleObject(event, kWaitSliceMs);
        const bool tornDown = DragDropService::GetInstance().get() != &service;
        if (result == WAIT_OBJECT_0) {
            return mirrorDrop ? MirrorDropOutcome(service) : ReceiveOutcome(service);
        }
        if (result != WAIT_TIMEOUT || tornDown) {
            ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ReceiveDroppedFiles",
                             "DRAGDROP - stop waiting for files, service gone or wait failed : ",
                             static_cast<unsigned long>(result));
            service.transferCanceled = true;
            return false;
        }
        const uint64_t listEnds = service.peerActivity.load();
        if (hostQuitting) {
            GiveUp(service, GiveUpReason::HostQuitting, mirrorDrop && listEnds != listEndsBefore);
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        const PeerWord word = CurrentWord(service, mirrorDrop);
        if (word != last) {
            last = word;
            lastHeard = now;
            continue;
        }
        const bool relayed = mirrorDrop && word.listEnds != listEndsBefore;
        const uint32_t limit = relayed ? relaySilenceLimitMs.load() : silenceLimitMs.load();
        if (now - lastHeard >= std::chrono::milliseconds(limit)) {
            GiveUp(service, relayed ? GiveUpReason::RelaySilence : GiveUpReason::Silence, relayed);
            return false;
        }
    }
}

} // namespace

void DragDropService::SetHostQuitting(bool quitting)
{
    hostQuitting = quitting;
}

void DragDropService::SetPeerSilenceLimitMs(uint32_t milliseconds)
{
    silenceLimitMs = milliseconds == 0 ? kDefaultSilenceMs : milliseconds;
}

void DragDropService::SetRelaySilenceLimitMs(uint32_t milliseconds)
{
    relaySilenceLimitMs = milliseconds == 0 ? kDefaultRelaySilenceMs : milliseconds;
}

namespace {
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
    if (silentMs < static_cast<int64_t>(relaySilenceLimitMs.load())) {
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
    return WaitForPeerFiles(*this, mirrorDrop);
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
