#pragma once
// The controller's private implementation: the IPC client itself plus the handlers of
// every incoming message. Handlers run on the client's delivery thread.
#include "BasicDragController.h"
#include "IPCMessageClient.h"
#include "controller/ExitWatcher.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

namespace Ordo {
namespace Exp {

class BasicDragController::Impl : public IPCMessageClient {
public:
    Impl(int clientId, int isPad);
    ~Impl() override;

    // The service's IPC callables reach this object through the gate, which the destructor
    // closes after any call in flight has returned.
    struct Gate {
        std::shared_mutex lock;
        Impl* impl = nullptr;
    };

    bool PostIpc(int32_t target, int32_t msgId, const std::string& body, bool flag);
    bool SendIpc(int32_t target, int32_t msgId, const std::string& body, std::string& reply, bool flag);

    // Registers every handler, then starts watching the exit event.
    void RegisterHandlers();
    // Posts the quit task to the UI main queue; it ends the loop of the UI thread.
    void DispatchQuit();

    int32_t HostTarget() const;
    void Ack(int32_t msgId);

    void OnRecvKeymouseChannelOpenMsg(TagIPCMessageItem& item);
    void OnRecvBasicExitMsg(TagIPCMessageItem& item);
    void OnRecvStartShareMsg(TagIPCMessageItem& item);
    void OnRecvStopShareMsg(TagIPCMessageItem& item);
    void OnRecvCallbackMsg(TagIPCMessageItem& item);
    void OnRecvProcessExitMsg(TagIPCMessageItem& item);
    void OnRecvDragCancelTransferMsg(TagIPCMessageItem& item);
    void OnRecvDragExceptionMsg(TagIPCMessageItem& item);
    void OnRecvDragFileMsg(TagIPCMessageItem& item);
    void OnRecvDragNoSpaceMsg(TagIPCMessageItem& item);
    void OnRecvDragReleasedMsg(TagIPCMessageItem& item);
    void OnRecvDragTextMsg(TagIPCMessageItem& item);
    void OnRecvDragTransferComplete(TagIPCMessageItem& item);
    void OnRecvCancelTransferMsg(TagIPCMessageItem& item);
    void OnRecvNotifyFileInfoMsg(TagIPCMessageItem& item);
    void OnRecvNotifyTextInfoMsg(TagIPCMessageItem& item);
    void OnRecvNotifyDragReleaseMsg(TagIPCMessageItem& item);
    void OnRecvNotifyDragTransferMsg(TagIPCMessageItem& item);
    void OnRecvNotifyDropMirrorWndSuccess(TagIPCMessageItem& item);
    void OnRecvNotifySessionInfo(TagIPCMessageItem& item);
    void OnRecvNotifyDragFromMirror(TagIPCMessageItem& item);
    void OnRecvNotifyDragEndMirror(TagIPCMessageItem& item);
    void OnRecvNotifyDragNoSpace(TagIPCMessageItem& item);
    void OnRecvNotifyDragCancelTransfer(TagIPCMessageItem& item);
    void OnRecvNotifyDragException(TagIPCMessageItem& item);
    void OnRecvNotifyDragFileNotSupport(TagIPCMessageItem& item);
    void OnRecvProgressReadyMsg(TagIPCMessageItem& item);

    int32_t isPad;
    std::shared_ptr<Gate> gate;
    // The thread that called Initialize (or Start, without it): the one whose loop WM_QUIT ends.
    DWORD uiThreadId = 0;
    ExitWatcher exitWatcher;
};

} // namespace Exp
} // namespace Ordo

// What a host holds behind the C entry set: the controller's state and its life cycle.
struct BasicDragInstance {
    BasicDragInstance(int clientId, int isPad);
    ~BasicDragInstance();
    BasicDragInstance(const BasicDragInstance&) = delete;
    BasicDragInstance& operator=(const BasicDragInstance&) = delete;

    int Initialize();
    int Start();
    int Stop();

    // Null only if its allocation failed.
    Ordo::Exp::BasicDragController::Impl* impl;
    int isPad;
    // Initialize found no OLE apartment on its thread; Start then refuses too.
    bool oleFailed = false;
};
