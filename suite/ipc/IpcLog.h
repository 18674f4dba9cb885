#pragma once
// Log lines of the IPC library: through the suite logger when it is linked in,
// otherwise to the debugger output. Never given message bodies.
#include <string>

namespace IpcLog {

enum Level { Info = 3, Error = 4 };

// Composes "[Screnix][<tag>]<message>(<function>)".
void Write(int level, const wchar_t* tag, const std::wstring& message, const wchar_t* function);

std::wstring Hex(unsigned long value);

} // namespace IpcLog
