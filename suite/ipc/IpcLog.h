#pragma once
// Log lines of the IPC library: through the suite logger when it is linked in,
// otherwise to the debugger output. Never given message bodies.
#include <string>
#include <string_view>

namespace IpcLog {

enum Level { Info = 3, Error = 4 };

// Composes "[Screnix][<tag>]<message>(<function>)". Never throws: a line that cannot be
// composed (no memory) is lost, so a failure path may log.
void Write(int level, const wchar_t* tag, std::wstring_view message, const wchar_t* function) noexcept;

std::wstring Hex(unsigned long value);

} // namespace IpcLog
