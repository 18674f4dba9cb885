#include "platform/EntryBarrier.h"

#include "platform/Log.h"

#include <string>

namespace EntryBarrier {

void ReportStopped(const char* tag, const char* where, const char* what) noexcept
{
    try {
        ModuleLog::Write(ModuleLog::Error, tag, where, "DRAGDROP - ", where, " stopped by an exception (",
                         std::string(what != nullptr ? what : ""), "), answered safely");
    } catch (...) {
        // Nothing more can be said when even the log line cannot be built.
    }
}

} // namespace EntryBarrier
