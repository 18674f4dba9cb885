/*
 * Test fixture for the drag controller. SetUp starts an IPC hub on a fixed pipe and makes the drag
 * service build a FakeTransferEngine that shares an EngineLog with the test. StartPeer connects
 * one client acting as host and peer, which records every registered message into seen. WaitSeen
 * pumps the UI thread while it looks for one of them. TearDown stops the controller, tears down
 * the service, resets controller, peer and hub in that order, and then clears the factory.
 */
#pragma once
// A hub on the suite's pipe, a controller on this (UI) thread, and an emulated host and
// peer that record what the module sends.
#include "support/FakeTransferEngine.h"
#include "support/IpcItem.h"

#include "BasicDragController.h"
#include "IPCMessageClient.h"
#include "../suite/ipc/IpcHub.h"
#include "service/DragDropService.h"
#include "messages/MessageIds.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One message as the emulated peer received it; body is copied, and hadBody tells a null body from
// an empty one.
struct Seen {
    int32_t msgId;
    int32_t source;
    int32_t target; // the module number we were reached at, in the high 16 bits
    std::string body;
    bool flag;
    bool hadBody;
};

// Pumps this thread's messages until `done` holds or the time runs out; reports WM_QUIT.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, bool* sawQuit = nullptr)
{
    // GetTickCount64 does not wrap, so end is a fixed deadline.
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is only noted, then dispatched like any message; the loop still runs until
            // done holds or time runs out.
            if (msg.message == WM_QUIT && sawQuit) {
                *sawQuit = true;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Checked after each drain of the queue, so messages already posted are handled before
        // done is judged.
        if (done()) {
            return true;
        }
        if (GetTickCount64() >= end) {
            return false;
        }
        // Sleeps at most 10 ms or until new input arrives, so done and the deadline are checked at
        // least that often.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

class ControllerFixture : public ::testing::Test {
protected:
    static constexpr const wchar_t* kPipe = L"\\\\.\\Pipe\\iTabrixAssistant";

    void SetUp() override
    {
        MSG msg;
        // Makes sure this thread has a message queue before anything posts to it.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        hub = std::make_unique<IpcHub>(kPipe);
        ASSERT_TRUE(hub->Start());
        engineLog = std::make_shared<EngineLog>();
        std::shared_ptr<EngineLog> log = engineLog;
        // Each service the factory builds puts its callback into the shared log, so a test can
        // raise engine events. The lambda holds its own copy of the shared pointer.
        DragDropService::SetTransferFactory([log](TransferModule::SimpleFile::Callback callback) {
            log->callback = std::move(callback);
            return std::unique_ptr<TransferModule::SimpleFile::TransferService>(new FakeTransferEngine(log));
        });
    }

    void TearDown() override
    {
        if (controller) {
            controller->Stop();
        }
        DragDropService::Teardown();
        controller.reset();
        peer.reset();
        hub.reset();
        // Cleared so that a later test does not build engines bound to this fixture's log.
        DragDropService::SetTransferFactory(nullptr);
    }

    // The emulated host and peer: receives for the host of this kind, the peer (drag
    // target), the notify targets, the progress program and the drop-done target.
    void StartPeer(int isPad, bool answerHeartbeat = true, DWORD heartbeatDelayMs = 0)
    {
        // The target constants carry the module number in the high 16 bits; shifting gives the
        // plain number the client is registered under.
        const int32_t host = (isPad != 0 ? Msg::TARGET_HOST_PAD : Msg::TARGET_HOST_PHONE) >> 16;
        peer = std::make_unique<IPCMessageClient>(host, false, false, kPipe);
        for (int32_t module : {Msg::TARGET_DRAG, Msg::TARGET_NOTIFY_MIRROR, Msg::TARGET_NOTIFY_AUX,
                               Msg::TARGET_PROGRESS, Msg::TARGET_DROP_DONE,
                               isPad != 0 ? Msg::TARGET_NOTIFY_PAD : Msg::TARGET_NOTIFY_PHONE}) {
            peer->AddModule(module >> 16);
        }
        const int32_t ids[] = {
            Msg::MSG_KEYMOUSE_CHANNEL_OPEN, Msg::MSG_BASIC_EXIT, Msg::MSG_START_SHARE, Msg::MSG_STOP_SHARE,
            Msg::MSG_KEYMOUSE_CALLBACK, Msg::MSG_CONTROLLER_STARTED, Msg::MSG_HEARTBEAT,
            Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE, Msg::MSG_EXCEPTION_PAD,
            Msg::MSG_EXCEPTION_PHONE, Msg::MSG_FILE_NOTIFY_PAD, Msg::MSG_FILE_NOTIFY_PHONE, Msg::MSG_NO_SPACE_PAD,
            Msg::MSG_NO_SPACE_PHONE, Msg::MSG_DRAG_RELEASE_RESULT_PAD, Msg::MSG_DRAG_RELEASE_RESULT_PHONE,
            Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, Msg::MSG_NOTIFY_DRAG_EXCEPTION, Msg::MSG_NOTIFY_DRAG_NO_SPACE,
            Msg::MSG_PROGRESS_DRAG_ENDED,
        };
        // The handlers use the client itself: `peer` is already null while it is destroyed.
        IPCMessageClient* client = peer.get();
        for (int32_t id : ids) {
            // Every id shares this handler. A heartbeat is answered, after the optional delay,
            // before it is recorded with the rest.
            peer->RegisterMessageCallback(id, [this, client, answerHeartbeat, heartbeatDelayMs](TagIPCMessageItem& item) {
                if (item.msgId == Msg::MSG_HEARTBEAT) {
                    if (heartbeatDelayMs) {
                        Sleep(heartbeatDelayMs);
                    }
                    if (answerHeartbeat) {
                        client->SetReply("HEARTBEAT");
                    }
                }
                // seen is read by WaitSeen and TakeAll under the same lock.
                std::lock_guard<std::mutex> guard(lock);
                seen.push_back({item.msgId, item.source, item.target,
                                item.body ? std::string(item.body, static_cast<size_t>(item.bodyLength)) : std::string(),
                                item.flag, item.body != nullptr});
                changed.notify_all();
            });
        }
        // In a void helper, ASSERT_TRUE returns from StartPeer on failure and marks the test
        // failed; it does not stop the test body.
        ASSERT_TRUE(peer->WaitConnected(10000));
    }

    void StartController(int clientId, int isPad)
    {
        controller = std::make_unique<Ordo::Exp::BasicDragController>(clientId, isPad);
        controller->Initialize();
        controller->Start();
    }

    bool Post(int32_t target, int32_t msgId, const std::string& body)
    {
        TagIPCMessageItem item = IpcItem(target, msgId, body);
        return peer->PostIPCMessage(item);
    }

    // Waits (pumping the UI thread) for a message with this id; consumes it.
    bool WaitSeen(int32_t msgId, Seen* out = nullptr, DWORD timeoutMs = 5000)
    {
        bool found = false;
        PumpUntil(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                for (auto it = seen.begin(); it != seen.end(); ++it) {
                    // The first match in arrival order is taken and erased, so waiting twice for
                    // one id needs two such messages.
                    if (it->msgId == msgId) {
                        if (out) {
                            *out = *it;
                        }
                        seen.erase(it);
                        found = true;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        // Stays false if the time ran out before a match arrived.
        return found;
    }

    std::vector<Seen> TakeAll()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Seen> all;
        // Swapping empties seen and hands back every record in one step under the lock.
        all.swap(seen);
        return all;
    }

    std::unique_ptr<IpcHub> hub;
    std::unique_ptr<IPCMessageClient> peer;
    std::unique_ptr<Ordo::Exp::BasicDragController> controller;
    std::shared_ptr<EngineLog> engineLog;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Seen> seen;
};
