#pragma once
// A drop of the peer's files onto an application: the drop waits on the UI thread while the
// test plays the other side on a second thread.
#include "IncomingFixture.h"

#include "messages/MessageIds.h"

#include <atomic>
#include <functional>
#include <thread>

inline void Fire(const std::shared_ptr<EngineLog>& log, uint32_t kind, int64_t total = 0, int64_t done = 0)
{
    TransferModule::SimpleFile::CallbackParam param;
    param.kind = kind;
    param.totalBytes = total;
    param.doneBytes = done;
    log->callback(param);
}

class ReceiveWait : public IncomingFixture {
protected:
    // A drag-out of files that drops onto an application: the files go to the cache.
    std::shared_ptr<DragDropService> Dropping()
    {
        std::shared_ptr<DragDropService> service = Begin(1);
        if (service) {
            service->dragState = PeerFileDragging;
            service->asyncMode = false;
            service->transferCanceled = false;
            service->stopShareDragState = 5;
            std::lock_guard<std::mutex> guard(service->dataLock);
            service->cacheDir = L"C:\\cache-dir";
        }
        return service;
    }

    // Runs `peer` beside the waiting drop and gives the drop's answer.
    bool DropWhile(const std::shared_ptr<DragDropService>& service, std::function<void()> peer)
    {
        std::atomic<bool> sideDone{false};
        std::thread side([&sideDone, peer = std::move(peer)] {
            peer();
            sideDone = true;
        });
        const bool result = service->ReceiveDroppedFiles(false, L"ignored");
        // The side may still be held by a message to this thread: answer it before joining.
        while (!sideDone) {
            Pump();
            Sleep(5);
        }
        side.join();
        return result;
    }

    // The drop ended as a cancel: the peer and the engine were told, the state is clear, and
    // `logLine` says why; a failure notice only when `failureShown`.
    void ExpectEndedAsCancel(const std::shared_ptr<DragDropService>& service, bool failureShown,
                             const LogCapture& capture, const std::wstring& logLine)
    {
        EXPECT_TRUE(service->transferCanceled);
        EXPECT_FALSE(service->transferInProcess);
        EXPECT_EQ(service->dragState.load(), static_cast<uint32_t>(Idle));
        EXPECT_EQ(Posts().back(), (Posted{Msg::TARGET_DRAG, Msg::MSG_CANCEL_TRANSFER_PAD, "0", false}));
        EXPECT_EQ(EngineCommands(), (std::vector<std::string>{"cmd 5"}));
        EXPECT_EQ(FailuresShown().load(), failureShown ? 1 : 0);
        EXPECT_TRUE(capture.Contains(logLine)) << "no log line: " << StringConv::WideToUtf8(logLine);
    }

    static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
