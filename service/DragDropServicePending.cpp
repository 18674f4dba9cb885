// Operations whose behaviour arrives with the drag flows (key-mouse commands, release
// handling, incoming drag data, engine events). Until then each one says so in the log,
// so a message that reaches one is visible rather than silently lost.
#include "service/DragDropService.h"

#include "platform/Log.h"

namespace {
void NotYet(const char* function)
{
    ModuleLog::Write(ModuleLog::Error, "DragDropService", function, "DRAGDROP - not handled in this build, ignored");
}
} // namespace

void DragDropService::OnDragFileReceived(const std::string&) { NotYet("DragDropService::OnDragFileReceived"); }
void DragDropService::OnDragTextReceived(const std::string&) { NotYet("DragDropService::OnDragTextReceived"); }
