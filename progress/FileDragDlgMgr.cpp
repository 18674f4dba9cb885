// Progress front: the ready handshake with the progress program, the window lookup and
// the plain notices (failure, no space, drag ended).
#include "progress/FileDragDlgMgr.h"

#include "progress/FileDragDlgMgrState.h"

#include "platform/Log.h"
#include "platform/ModuleThreads.h"
#include "platform/PumpingWait.h"
#include "messages/MessageIds.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <utility>

namespace FileDragDlgMgr {
namespace Detail {
namespace {

std::atomic<SuitePoster> suitePoster{nullptr};
std::mutex readyLock;
// By KindSlot: the phone's, the tablet's.
ReadySnapshot readyStates[2];

} // namespace

uint32_t KindOfCommandLine(const std::wstring& commandLine)
{
    std::wistringstream words(commandLine);
    std::wstring program;
    std::wstring kind;
    words >> program >> kind;
    return kind == L"0" ? 0 : 1;
}

void ArmReadyEvent(uint32_t isPad)
{
    ReadyEvent fresh;
    UniqueHandle event(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (event) {
        try {
            // Taken only once the shared owner exists; otherwise closed here.
            fresh = std::make_shared<const UniqueHandle>(std::move(event));
        } catch (...) {
        }
    }
    ReadyEvent previous;
    {
        std::lock_guard<std::mutex> guard(readyLock);
        ReadySnapshot& state = readyStates[KindSlot(isPad)];
        previous = std::exchange(state.event, std::move(fresh));
        state.ready = false;
    }
    // `previous` goes here, outside the lock: closed unless a sender still waits on it.
}

void DropReadyEvent(uint32_t isPad)
{
    ReadyEvent previous;
    std::lock_guard<std::mutex> guard(readyLock);
    previous = std::exchange(readyStates[KindSlot(isPad)].event, nullptr);
}

ReadySnapshot CurrentReady(uint32_t isPad)
{
    std::lock_guard<std::mutex> guard(readyLock);
    return readyStates[KindSlot(isPad)];
}

void PostToProgress(int32_t msgId, const std::string& body, bool flag)
{
    PostToSuite(Msg::TARGET_PROGRESS, msgId, body, flag);
}

std::string PadBody(uint32_t isPad)
{
    return std::to_string(isPad) + "\n";
}

} // namespace Detail

void InstallSuitePoster(SuitePoster poster)
{
    Detail::suitePoster = poster;
}

bool PostToSuite(int32_t target, int32_t msgId, const std::string& body, bool flag)
{
    const SuitePoster poster = Detail::suitePoster;
    return poster != nullptr && poster(target, msgId, body, flag);
}

using namespace Detail;

bool SignalProgressReady(uint32_t isPad)
{
    std::lock_guard<std::mutex> guard(readyLock);
    ReadySnapshot& state = readyStates[KindSlot(isPad)];
    if (!state.event || !*state.event) {
        return false;
    }
    ::SetEvent(state.event->Get());
    state.ready = true;
    return true;
}

bool WaitProgressWindow(uint32_t isPad)
{
    // Any non-zero kind is a tablet, as everywhere else.
    const wchar_t* title = isPad != 0 ? L"DragProgressPad" : L"DragProgressPhone";
    for (int look = 0; look < 100; ++look) {
        if (look > 0) {
            PumpingWait::Sleep(20);
        }
        if (::FindWindowW(L"FileDragDlgProgress", title) != nullptr) {
            return true;
        }
    }
    return false;
}

void DragFileFail(uint32_t isPad)
{
    constexpr const char* function = "FileDragDlgMgr::DragFileFail";
    if (!WaitProgressWindow(isPad)) {
        if (!StartChecked(function, CommandLine(isPad, L"DragFileFail"))) {
            // The user still learns of the failure, from the module itself.
            ModuleLog::Write(ModuleLog::Error, kTag, function,
                             "DRAGDROP - DragFileFail, no progress program, show the result dialog");
            ShowTransferFailedDialog();
        }
        return;
    }
    ModuleLog::Write(ModuleLog::Info, kTag, function, "DRAGDROP - DragFileFail...");
    PostToProgress(Msg::MSG_PROGRESS_FAIL, PadBody(isPad), false);
}

namespace {

void NoSpaceOnceShown(void* context)
{
    const uint32_t isPad = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
    if (WaitProgressWindow(isPad)) {
        PostToProgress(Msg::MSG_PROGRESS_NO_SPACE, PadBody(isPad), false);
    }
}

} // namespace

void DragFileNoSpace(uint32_t isPad)
{
    // The wait for the window runs on the system's thread pool, not on a thread of its own:
    // under Wine a thread started right after another one (that looked up a window) has
    // ended now and then never starts, and the notice was lost.
    if (!ModuleThreads::SubmitToPool(&NoSpaceOnceShown, reinterpret_cast<void*>(static_cast<uintptr_t>(isPad)))) {
        ModuleLog::Write(ModuleLog::Error, kTag, "FileDragDlgMgr::DragFileNoSpace",
                         "DRAGDROP - DragFileNoSpace, start thread failed");
    }
    DropReadyEvent(isPad);
}

void DragFileDragEnded(uint32_t isPad)
{
    PostToProgress(Msg::MSG_PROGRESS_DRAG_ENDED, PadBody(isPad), false);
}

} // namespace FileDragDlgMgr
