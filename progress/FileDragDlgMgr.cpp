// Progress front: the ready handshake with the progress program and the plain notices.
// Starting and feeding the program and the result dialogs arrive with the progress work;
// until then those entry points log that they were skipped.
#include "progress/FileDragDlgMgr.h"

#include "platform/Log.h"
#include "service/DragDropService.h"
#include "service/MessageIds.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace {

constexpr const char* kTag = "FileDragDlgMgrExt";

std::mutex readyLock;
UniqueHandle progressReadyEvent;
std::atomic<bool> progressReady{false};

void PostToProgress(int32_t msgId, const std::string& body, bool flag)
{
    if (std::shared_ptr<DragDropService> service = DragDropService::GetInstance()) {
        service->PostIpcMessage(Msg::TARGET_PROGRESS, msgId, body, flag);
    }
}

void Skipped(const char* function)
{
    ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - progress display not available in this build");
}

} // namespace

namespace FileDragDlgMgr {

bool SignalProgressReady()
{
    std::lock_guard<std::mutex> guard(readyLock);
    if (!progressReadyEvent) {
        return false;
    }
    SetEvent(progressReadyEvent.Get());
    progressReady = true;
    return true;
}

void DragFileDragEnded(uint32_t isPad)
{
    PostToProgress(Msg::MSG_PROGRESS_DRAG_ENDED, std::to_string(isPad) + "\n", false);
}

void DragFileStart(uint32_t) { Skipped("FileDragDlgMgr::DragFileStart"); }
void DragFileDlg(uint64_t, uint64_t, int32_t) { Skipped("FileDragDlgMgr::DragFileDlg"); }
void DragFileFail(uint32_t) { Skipped("FileDragDlgMgr::DragFileFail"); }
void DragFileNoSpace(uint32_t) { Skipped("FileDragDlgMgr::DragFileNoSpace"); }

} // namespace FileDragDlgMgr
