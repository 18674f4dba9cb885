// The wait of a drop that receives the peer's files into the cache (see ReceiveWait.h).
#include "service/ReceiveWait.h"

#include "service/DragDropService.h"

#include "platform/InputSeam.h"
#include "platform/Log.h"
#include "platform/PumpingWait.h"
#include "messages/MessageIds.h"

#include <atomic>
#include <chrono>
#include <deque>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTag = "DragDropService";
constexpr uint32_t kDefaultSilenceMs = 30000;
// The mirror side says nothing while it moves the files from one peer to the other: only a
// relay silent for longer than any real transfer is given up.
constexpr uint32_t kDefaultRelaySilenceMs = 20 * 60 * 1000;
// Bytes per second over the silence limit. A peer below it is treated as silent: a byte now
// and then would otherwise hold the user's drop for as long as the peer likes.
constexpr uint32_t kDefaultRateFloor = 16 * 1024;
constexpr DWORD kWaitSliceMs = 50;
constexpr int kSettleMs = 1000;

std::atomic<uint32_t> silenceLimitMs{kDefaultSilenceMs};
std::atomic<uint32_t> relaySilenceLimitMs{kDefaultRelaySilenceMs};
std::atomic<uint32_t> rateFloor{kDefaultRateFloor};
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

// The bytes received over the last silence limit, from a sample each time the count moves.
class RateWindow {
public:
    RateWindow(Clock::time_point now, uint64_t received) { Restart(now, received); }

    void Restart(Clock::time_point now, uint64_t received)
    {
        samples.clear();
        samples.push_back({now, received});
    }

    void Note(Clock::time_point now, uint64_t received)
    {
        if (received < samples.back().bytes) {
            // A new list counts from zero again.
            Restart(now, received);
        } else if (received != samples.back().bytes) {
            samples.push_back({now, received});
        }
    }

    // True when a whole window has passed with less than floor * window coming in.
    bool UnderFloor(Clock::time_point now, std::chrono::milliseconds window, uint32_t floor, uint64_t& gained)
    {
        if (now - samples.front().at < window) {
            return false;
        }
        const Clock::time_point from = now - window;
        while (samples.size() >= 2 && samples[1].at <= from) {
            samples.pop_front();
        }
        gained = samples.back().bytes - samples.front().bytes;
        return gained * 1000 < static_cast<uint64_t>(floor) * static_cast<uint64_t>(window.count());
    }

private:
    struct Sample {
        Clock::time_point at;
        uint64_t bytes;
    };
    std::deque<Sample> samples;
};

enum class GiveUpReason { Silence, SlowPeer, RelaySilence, HostQuitting, Escape };

void LogGiveUp(GiveUpReason reason, uint64_t gained)
{
    constexpr const char* function = "DragDropService::ReceiveDroppedFiles";
    switch (reason) {
    case GiveUpReason::RelaySilence:
        ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - the mirror window's relay said nothing for ",
                         relaySilenceLimitMs.load(), " ms, cancel the drop!");
        break;
    case GiveUpReason::Silence:
        ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - no word from the peer for ",
                         silenceLimitMs.load(), " ms, cancel the drop!");
        break;
    case GiveUpReason::SlowPeer:
        ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - the peer sent ", gained, " bytes in ",
                         silenceLimitMs.load(), " ms, under ", rateFloor.load(), " bytes/s, cancel the drop!");
        break;
    case GiveUpReason::HostQuitting:
        ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - the host is ending, cancel the drop!");
        break;
    case GiveUpReason::Escape:
        ModuleLog::Write(ModuleLog::Info, kTag, function, "DRAGDROP - Esc pressed while receiving, cancel the drop!");
        break;
    }
}

// End the receive as a cancel would. Silence and a slow peer are shown as a failure; the
// user's own Esc and a host that is ending show nothing more. A drop onto the mirror window
// also tells the side that was to carry its files.
void GiveUp(DragDropService& service, GiveUpReason reason, bool relay, uint64_t gained = 0)
{
    LogGiveUp(reason, gained);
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
    const bool failed = reason != GiveUpReason::HostQuitting && reason != GiveUpReason::Escape;
    if (failed && service.resultNotices.transferFailed) {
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
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSettleMs);
    bool tornDown = false;
    while (Clock::now() < deadline) {
        tornDown = DragDropService::GetInstance().get() != &service;
        if (tornDown || service.dragState != PeerFileDragging) {
            break;
        }
        PumpingWait::Sleep(5);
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

bool EscapeHeld() { return (InputSeam::Get()->AsyncKeyState(VK_ESCAPE) & 0x8000) != 0; }

} // namespace

namespace ReceiveWait {

uint32_t RelaySilenceLimitMs() { return relaySilenceLimitMs.load(); }

// Waits for getFileEvent in short slices so that teardown, Esc, silence and a slow peer end
// it too. A drop onto the mirror window waits for the peer's list end like any drop, then
// for the relay.
bool WaitForPeerFiles(DragDropService& service, bool mirrorDrop)
{
    const HANDLE event = service.getFileEvent.Get();
    if (event == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, "DragDropService::ReceiveDroppedFiles",
                         "DRAGDROP - get file event is null, return!");
        service.transferCanceled = true;
        return false;
    }
    struct Waiting {
        std::atomic<bool>& flag;
        explicit Waiting(std::atomic<bool>& waiting) : flag(waiting) { flag = true; }
        ~Waiting() { flag = false; }
    } waiting(service.receiveWaiting);
    const uint64_t listEndsBefore = service.peerActivity.load();
    PeerWord last = CurrentWord(service, mirrorDrop);
    auto lastHeard = Clock::now();
    RateWindow rate(lastHeard, last.received);
    for (;;) {
        const DWORD result = PumpingWait::WaitFor(event, kWaitSliceMs);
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
        const bool relayed = mirrorDrop && listEnds != listEndsBefore;
        if (hostQuitting) {
            GiveUp(service, GiveUpReason::HostQuitting, relayed);
            return false;
        }
        if (EscapeHeld()) {
            GiveUp(service, GiveUpReason::Escape, relayed);
            return false;
        }
        const auto now = Clock::now();
        const PeerWord word = CurrentWord(service, mirrorDrop);
        if (word.listEnds != last.listEnds || word.relay != last.relay) {
            // Word other than bytes starts the rate over.
            rate.Restart(now, word.received);
        } else {
            rate.Note(now, word.received);
        }
        const uint32_t limit = relayed ? relaySilenceLimitMs.load() : silenceLimitMs.load();
        if (word != last) {
            last = word;
            lastHeard = now;
        } else if (now - lastHeard >= std::chrono::milliseconds(limit)) {
            GiveUp(service, relayed ? GiveUpReason::RelaySilence : GiveUpReason::Silence, relayed);
            return false;
        }
        // A drop onto the mirror window receives no bytes here: the mirror side carries them.
        uint64_t gained = 0;
        if (!mirrorDrop && rate.UnderFloor(now, std::chrono::milliseconds(limit), rateFloor.load(), gained)) {
            GiveUp(service, GiveUpReason::SlowPeer, false, gained);
            return false;
        }
    }
}

} // namespace ReceiveWait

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

void DragDropService::SetPeerRateFloor(uint32_t bytesPerSecond)
{
    rateFloor = bytesPerSecond == 0 ? kDefaultRateFloor : bytesPerSecond;
}
