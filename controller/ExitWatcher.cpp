/*
 * Gets the shared named exit event, opening it first and creating a user-private one when it is
 * missing, and drops it when KernelObjectOwner::Trusted rejects its owner. Start stops any earlier
 * watch, obtains the event and an unnamed stop event, then moves the exit handle into a thread
 * that waits on both. When the exit event is set, the thread marks the service as quitting and
 * posts WM_QUIT to the given UI thread. Stop sets the stop event and joins, and only then releases
 * it, so the thread never waits on a closed handle.
 */
#include "controller/ExitWatcher.h"

#include "platform/KernelObjectOwner.h"
#include "platform/Log.h"
#include "service/DragDropService.h"

#include <system_error>
#include <utility>

namespace {

constexpr const char* kFunction = "Ordo::Exp::BasicDragController::Impl::WaitExitProcess";

UniqueHandle CreatePrivate()
{
    // Without a descriptor the event would get default access, so no event is made at all and the
    // caller sees an empty handle.
    UniqueHLocal descriptor = KernelObjectOwner::PrivateDescriptor();
    if (!descriptor) {
        return UniqueHandle();
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor.Get();
    // Not inheritable, so processes this host starts get no handle to the event.
    attributes.bInheritHandle = FALSE;
    // Manual reset: one set wakes every host's watcher, and it stays set for one that is
    // not waiting yet.
    return UniqueHandle(CreateEventW(&attributes, TRUE, FALSE, ExitWatcher::kEventName));
}

} // namespace

UniqueHandle ExitWatcher::OpenOrCreate()
{
    UniqueHandle event;
    DWORD error = ERROR_SUCCESS;
    // Twice: another host may make the event between our open and our create.
    for (int attempt = 0; attempt < 2 && !event; ++attempt) {
        // Waiting and reading the owner is all we need; a full-access open of another
        // account's event would be refused.
        event.Reset(OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, kEventName));
        if (event) {
            break;
        }
        // Kept for the log line below. Any failure other than not-found, such as access denied,
        // ends the attempts at once instead of trying to create the event.
        error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            break;
        }
        event = CreatePrivate();
        // If CreatePrivate failed, GetLastError holds the code of whichever call failed inside it.
        error = event ? ERROR_SUCCESS : GetLastError();
    }
    if (!event) {
        ModuleLog::WritePlain(ModuleLog::Error, kFunction, "exit event cannot be opened, error ",
                              static_cast<unsigned long>(error), "; not watched");
        return event;
    }
    // Checked on both paths: CreateEventW on an existing name hands back that object, so even a
    // created handle may be someone else's event.
    const KernelObjectOwner::Kind owner = KernelObjectOwner::OwnerOf(event.Get());
    if (!KernelObjectOwner::Trusted(owner)) {
        ModuleLog::WritePlain(ModuleLog::Error, kFunction, "exit event refused, its owner is ",
                              KernelObjectOwner::NameOf(owner), "; not watched");
        event.Reset();
    }
    return event;
}

bool ExitWatcher::Start(DWORD uiThread)
{
    // Stopping first means a second Start never assigns over a joinable std::thread, which would
    // call std::terminate.
    Stop();
    UniqueHandle exitEvent = OpenOrCreate();
    if (!exitEvent) {
        return false;
    }
    // Manual reset, so once Stop sets it, it stays set and the thread sees it even if the thread
    // has not begun waiting yet.
    stopEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stopEvent) {
        ModuleLog::WritePlain(ModuleLog::Error, kFunction, "stop event cannot be made, error ",
                              static_cast<unsigned long>(GetLastError()), "; not watched");
        return false;
    }
    // A raw copy for the thread. The owning handle stays in the watcher, and Stop joins before
    // resetting it.
    const HANDLE stop = stopEvent.Get();
    try {
        thread = std::thread([exit = std::move(exitEvent), stop, uiThread]() mutable {
            const HANDLE handles[] = {exit.Get(), stop};
            // A stop signal or a failed wait ends the thread silently. Only the exit event, which
            // is index 0, leads on to quitting.
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) {
                return;
            }
            ModuleLog::WritePlain(ModuleLog::Info, kFunction, "qxexscreen.exe quit");
            // Only this host's handle is closed. The event itself stays set for the other hosts.
            exit.Reset();
            DragDropService::SetHostQuitting(true);
            // Posted to the thread recorded by the controller. It ends that thread's message loop,
            // not this watch thread.
            PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
        });
    } catch (const std::system_error& error) {
        ModuleLog::WritePlain(ModuleLog::Error, kFunction, "watcher cannot start, error ", error.code().value());
        // No thread runs, so the stop event is dropped and Watching stays false.
        stopEvent.Reset();
        return false;
    }
    return true;
}

void ExitWatcher::Stop()
{
    // Only a started thread is signalled and joined. The stop event is released in either case.
    if (thread.joinable()) {
        SetEvent(stopEvent.Get());
        thread.join();
    }
    stopEvent.Reset();
}
