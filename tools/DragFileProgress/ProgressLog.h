#pragma once
// Log lines of the progress program: "[Screnix][DragFileProgress]" message "(" function ")",
// in a file of its own beside the module's log.
#include <string>

namespace ProgressLog {

enum Level { Info = 3, Error = 4 };

// Points the suite's logger at DragFileProgress.log; called once, before the first line.
void UseOwnFile();

void Write(Level level, const char* function, const std::wstring& message);

} // namespace ProgressLog
