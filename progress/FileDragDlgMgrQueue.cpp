// Progress reports: one ordered queue per kind of peer, each drained by a short-lived
// sender thread of its own, which holds the first reports back until the program says
// ready for that kind or 5 s have passed.
#include "progress/FileDragDlgMgr.h"

#include "progress/FileDragDlgMgrState.h"

#include "core/ProgressBody.h"
#include "platform/Log.h"
#include "platform/ModuleThreads.h"
#include "messages/MessageIds.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>
#include <system_error>

namespace FileDragDlgMgr {
namespace {

using namespace Detail;

constexpr DWORD kReadyWaitMs = 5000;

struct KindQueue {
    std::deque<std::string> reports;
    // True while no sender runs. Changed only under progressQueueMutex together with the
    // queue, so a report appended just as the sender finds the queue empty is never stranded.
    bool senderIdle = true;
};

std::recursive_mutex progressQueueMutex;
// By KindSlot: the phone's, the tablet's.
KindQueue progressQueues[2];

void SenderThread(uint32_t isPad)
{
    const ReadySnapshot ready = CurrentReady(isPad);
    if (!ready.ready && ready.event && *ready.event) {
        if (::WaitForSingleObject(ready.event->Get(), kReadyWaitMs) != WAIT_OBJECT_0) {
            ::ResetEvent(ready.event->Get());
        }
    }
    KindQueue& queue = progressQueues[KindSlot(isPad)];
    for (;;) {
        std::string body;
        {
            std::lock_guard<std::recursive_mutex> guard(progressQueueMutex);
            if (queue.reports.empty()) {
                queue.senderIdle = true;
                return;
            }
            body = std::move(queue.reports.front());
            queue.reports.pop_front();
        }
        PostToProgress(Msg::MSG_PROGRESS_PERCENT, body, true);
    }
}

} // namespace

void DragFileDlg(uint64_t total, uint64_t sent, int32_t type)
{
    ModuleLog::Write(ModuleLog::Info, kTag, "FileDragDlgMgr::DragFileDlg", "DRAGDROP - DragFileDlg total: ", total,
                     ", sended: ", sent, ", type: ", type);
    const std::string body = DragProgress::FormatProgressBody(total, sent, type);
    const uint32_t isPad = type != 0 ? 1 : 0;
    {
        std::lock_guard<std::recursive_mutex> guard(progressQueueMutex);
        KindQueue& queue = progressQueues[KindSlot(isPad)];
        queue.reports.push_back(body);
        if (queue.senderIdle) {
            try {
                ModuleThreads::Start([isPad] { SenderThread(isPad); });
                queue.senderIdle = false;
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
