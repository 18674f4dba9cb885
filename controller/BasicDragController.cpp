// The exported controller: construction of the IPC client, the drop window, start-up and
// the watchers that end the host process.
#include "BasicDragController.h"

#include "controller/ControllerImpl.h"
#include "DuiLib.h"
#include "platform/Log.h"
#include "platform/ModuleThreads.h"
#include "platform/Scoped.h"
#include "service/DragDropService.h"
#include "messages/MessageIds.h"
#include "shell/DragDropWindow.h"

#include <windows.h>

#include <cstdio>
#include <new>
#include <string>

namespace Ordo {
namespace Exp {

namespace {
constexpr const wchar_t* kPipeName = L"\\\\.\\Pipe\\iTabrixAssistant";

std::string HResultText(HRESULT result)
{
    char text[16] = {};
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(result));
    return text;
}
} // namespace

BasicDragController::Impl::Impl(int clientId, int isPad)
    : IPCMessageClient(clientId, false, false, kPipeName), isPad(isPad), gate(std::make_shared<Gate>())
{
    gate->impl = this;
}

BasicDragController::Impl::~Impl()
{
    UnRegisterMessageCallbackAll();
    std::unique_lock<std::shared_mutex> guard(gate->lock);
    gate->impl = nullptr;
}

int32_t BasicDragController::Impl::HostTarget() const
{
    return isPad != 0 ? Msg::TARGET_HOST_PAD : Msg::TARGET_HOST_PHONE;
}

bool BasicDragController::Impl::PostIpc(int32_t target, int32_t msgId, const std::string& body, bool flag)
{
    TagIPCMessageItem item;
    item.target = target;
    item.msgId = msgId;
    item.bodyLength = static_cast<int32_t>(body.size());
    item.body = body.data();
    item.flag = flag;
    return PostIPCMessage(item);
}

bool BasicDragController::Impl::SendIpc(int32_t target, int32_t msgId, const std::string& body, std::string& reply,
                                        bool flag)
{
    TagIPCMessageItem item;
    item.target = target;
    item.msgId = msgId;
    item.bodyLength = static_cast<int32_t>(body.size());
    item.body = body.data();
    item.flag = flag;
    TagIPCMessageItemRecv recv;
    const bool sent = SendIPCMessage(item, msgId, recv, 1000);
    reply = recv.reply;
    return sent;
}

void BasicDragController::Impl::Ack(int32_t msgId)
{
    PostIpc(HostTarget(), msgId, std::string(), false);
}

void BasicDragController::Impl::DispatchQuit()
{
    // A drop that waits for files holds the UI thread: let it go, so the quit task runs.
    DragDropService::SetHostQuitting(true);
    const DWORD uiThread = uiThreadId;
    DuiLib::UIMainQueue::getInstance().dispatch([uiThread] { PostThreadMessageW(uiThread, WM_QUIT, 0, 0); });
}

} // namespace Exp
} // namespace Ordo

using Ordo::Exp::BasicDragController;

BasicDragInstance::BasicDragInstance(int clientId, int isPad)
    : impl(new (std::nothrow) BasicDragController::Impl(clientId, isPad)), isPad(isPad)
{
}

BasicDragInstance::~BasicDragInstance()
{
    delete impl;
}

int BasicDragInstance::Initialize()
{
    ModuleLog::Write(ModuleLog::Info, "BasicDragController", "Ordo::Exp::BasicDragController::Initialize", "BasicDragController Initialize");
    // Drop targets and drags out need an OLE single-threaded apartment on this thread; a
    // thread that joined the multithreaded one gets RPC_E_CHANGED_MODE. Already initialised
    // (S_FALSE) is fine.
    const HRESULT ole = OleInitialize(nullptr);
    if (FAILED(ole)) {
        oleFailed = true;
        ModuleLog::Write(ModuleLog::Error, "BasicDragController", "Ordo::Exp::BasicDragController::Initialize",
                         "OleInitialize failed, hr ", Ordo::Exp::HResultText(ole),
                         ": the UI thread must be a single-threaded apartment, the module does not run");
        return BASICDRAG_E_APARTMENT;
    }
    oleFailed = false;
    if (impl != nullptr) {
        impl->uiThreadId = GetCurrentThreadId();
    }
    // The UI main queue belongs to the thread that first asks for it: this one.
    DuiLib::UIMainQueue::getInstance();
    DragDropWindow* window = new (std::nothrow) DragDropWindow();
    if (window == nullptr) {
        ModuleLog::Write(ModuleLog::Error, "DragDropService", "DragDropService::InitDragDropWindow",
                         "DRAGDROP - drag drop window cannot init!");
        return BASICDRAG_OK;
    }
    g_dragDropWindow = window;
    window->deviceKind = isPad;
    window->Create(nullptr, isPad != 0 ? L"DragDropWindow" : L"DragDropWindowPhone", WS_POPUP, 0, CW_USEDEFAULT,
                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr);
    DragDropWindow::ShowDragDropWindow(false);
    return BASICDRAG_OK;
}

int BasicDragInstance::Start()
{
    ModuleLog::Write(ModuleLog::Info, "BasicDragController", "Ordo::Exp::BasicDragController::Start", "BasicDragController start");
    if (oleFailed) {
        return BASICDRAG_E_APARTMENT;
    }
    if (impl == nullptr) {
        return BASICDRAG_OK;
    }
    if (impl->uiThreadId == 0) {
        impl->uiThreadId = GetCurrentThreadId();
    }
    impl->RegisterHandlers();
    // The client connects in the background; give it a moment so that the start message
    // and the heartbeat are not lost to a connection still being made.
    impl->WaitConnected(1000);
    impl->PostIpc(impl->HostTarget(), Msg::MSG_CONTROLLER_STARTED, std::string(), false);
    if (isPad == 0) {
        std::string reply;
        if (!impl->SendIpc(Msg::TARGET_HOST_PHONE, Msg::MSG_HEARTBEAT, "HEARTBEAT", reply, false)) {
            ModuleLog::Write(ModuleLog::Info, "BasicDragController", "Ordo::Exp::BasicDragController::Start",
                             "Source HeartBeat fail, process exit");
            impl->DispatchQuit();
        }
    }
    return BASICDRAG_OK;
}

int BasicDragInstance::Stop()
{
    if (impl != nullptr) {
        impl->UnRegisterMessageCallbackAll();
        impl->exitWatcher.Stop();
    }
    // No thread of the module may outlive Stop: the host may unload the DLL next. Ending the
    // service joins the engine's threads; then the short workers are joined.
    if (DragDropService::GetInstance()) {
        DragDropService::Teardown();
    }
    ModuleThreads::JoinAll();
    return BASICDRAG_OK;
}
