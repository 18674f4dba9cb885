// The exported controller: construction of the IPC client, the drop window, start-up and
// the watchers that end the host process.
#include "BasicDragController.h"

#include "controller/ControllerImpl.h"
#include "DuiLib.h"
#include "platform/Log.h"
#include "platform/Scoped.h"
#include "service/DragDropService.h"
#include "messages/MessageIds.h"
#include "shell/DragDropWindow.h"

#include <windows.h>
#include <tlhelp32.h>

#include <new>
#include <thread>

namespace Ordo {
namespace Exp {

namespace {
constexpr const wchar_t* kPipeName = L"\\\\.\\Pipe\\iTabrixAssistant";
constexpr const wchar_t* kExitEventName = L"Global\\QxExScreen.exe";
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

DWORD BasicDragController::Impl::GetMainThreadId()
{
    const UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) {
        return 0;
    }
    const DWORD self = GetCurrentProcessId();
    DWORD found = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID == self) {
            found = entry.th32ThreadID;
            break;
        }
    }
    return found;
}

void BasicDragController::Impl::DispatchQuit()
{
    // A drop that waits for files holds the UI thread: let it go, so the quit task runs.
    DragDropService::SetHostQuitting(true);
    DuiLib::UIMainQueue::getInstance().dispatch([] { PostThreadMessageW(GetMainThreadId(), WM_QUIT, 0, 0); });
}

void BasicDragController::Impl::WaitExitProcess()
{
    const UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, kExitEventName));
    if (!event) {
        ModuleLog::WritePlain(ModuleLog::Error, "Ordo::Exp::BasicDragController::Impl::WaitExitProcess",
                              "create exit event failed, error ", static_cast<unsigned long>(GetLastError()));
        return;
    }
    ResetEvent(event.Get());
    const DWORD result = WaitForSingleObject(event.Get(), INFINITE);
    if (result != WAIT_OBJECT_0) {
        return;
    }
    ModuleLog::WritePlain(ModuleLog::Info, "Ordo::Exp::BasicDragController::Impl::WaitExitProcess", "qxexscreen.exe quit");
    DragDropService::SetHostQuitting(true);
    PostThreadMessageW(GetMainThreadId(), WM_QUIT, 0, 0);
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
    // The UI main queue belongs to the thread that first asks for it: this one.
    DuiLib::UIMainQueue::getInstance();
    if (OleInitialize(nullptr) != S_OK) {
        // Already initialised on this thread is fine; anything else is logged by the drop target later.
    }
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
    if (impl == nullptr) {
        return BASICDRAG_OK;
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
            BasicDragController::Impl::DispatchQuit();
        }
    }
    return BASICDRAG_OK;
}

int BasicDragInstance::Stop()
{
    if (impl != nullptr) {
        impl->UnRegisterMessageCallbackAll();
    }
    return BASICDRAG_OK;
}
