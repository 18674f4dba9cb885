// Progress reports: an ordered queue drained by one short-lived sender thread, which holds
// the first reports back until the program reports ready or 5 s have passed.
#include "progress/FileDragDlgMgr.h"

#include "progress/FileDragDlgMgrState.h"

#include "platform/Log.h"
#include "service/MessageIds.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace FileDragDlgMgr {
namespace {

using namespace Detail;

constexpr DWORD kReadyWaitMs = 5000;

std::recursive_mutex progressQueueMutex;
std::deque<std::string> progressQueue;
// True while no sender runs. Changed only under progressQueueMutex together with the
// queue, so a report appended just as the sender finds the queue empty is never stranded.
bool senderIdle = true;

void SenderThread()
{
    const ReadySnapshot ready = CurrentReady();
    if (!ready.ready && ready.event && *ready.event) {
        if (::WaitForSingleObject(ready.event->Get(), kReadyWaitMs) != WAIT_OBJECT_0) {
            ::ResetEvent(ready.event->Get());
        }
    }
    for (;;) {
        std::string body;
        {
            std::lock_guard<std::recursive_mutex> guard(progressQueueMutex);
            if (progressQueue.empty()) {
                senderIdle = true;
                return;
            }
            body = std::move(progressQueue.front());
            progressQueue.pop_front();
        }
        PostToProgress(Msg::MSG_PROGRESS_PERCENT, body, true);
    }
}

} // namespace

void DragFileDlg(uint64_t total, uint64_t sent, int32_t type)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlgMgr::DragFileDlg", "DRAGDROP - DragFileDlg total: ", total,
                     ", sended: ", sent, ", type: ", type);
    const std::string body = std::to_string(total) + " " + std::to_string(sent) + " " + std::to_string(type) + "\n";
    {
        std::lock_guard<std::recursive_mutex> guard(progressQueueMutex);
        progressQueue.push_back(body);
        if (senderIdle) {
            try {
                std::thread(SenderThread).detach();
                senderIdle = false;
            } catch (const std::system_error&) {
                // The next report tries again; this one stays queued.
                ModuleLog::Write(ModuleLog::Error, kTag, "FileDragDlgMgr::DragFileDlg",
                                 "DRAGDROP - DragFileDlg, start sender failed");
            }
        }
    }
    if (total == sent) {
        PostToProgress(Msg::MSG_PROGRESS_PERCENT, body, true);
    }
}

} // namespace FileDragDlgMgr
