#pragma once
// Composes the module's log lines: "[Screnix][" tag "]" message "(" function ")".
// Narrow text is widened byte for byte (messages are ASCII); numbers print in decimal.
#include "QxLogger.h"

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace ModuleLog {

enum Level { Info = 3, Error = 4 };

inline void Put(std::wostringstream& out, const char* text)
{
    for (const char* p = text; p && *p; ++p) {
        out << static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
}
inline void Put(std::wostringstream& out, const wchar_t* text) { out << (text ? text : L""); }

// Strings are data: a message body, a name, an address. Each is written up to
// MaxLoggedChars with its control characters escaped and a marker for the rest, so one
// message from outside can neither rotate the log away nor forge a line.
inline constexpr std::size_t MaxLoggedChars = 512;
void PutBounded(std::wostringstream& out, std::string_view text);
void PutBounded(std::wostringstream& out, std::wstring_view text);
inline void Put(std::wostringstream& out, const std::string& text) { PutBounded(out, text); }
inline void Put(std::wostringstream& out, const std::wstring& text) { PutBounded(out, text); }
inline void Put(std::wostringstream& out, bool value) { out << (value ? 1 : 0); }
template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
void Put(std::wostringstream& out, T value)
{
    if constexpr (std::is_enum_v<T>) {
        out << static_cast<long long>(value);
    } else {
        out << value;
    }
}

void Emit(int level, std::wostringstream& line);

// Write(level, "DragDropService", "DragDropService::ClearCacheDir", "DRAGDROP - ...", value, ...)
template <typename... Parts>
void Write(int level, const char* tag, const char* function, const Parts&... parts)
{
    std::wostringstream line;
    line << L"[Screnix]";
    if (tag && *tag) {
        line << L'[';
        Put(line, tag);
        line << L']';
    }
    (Put(line, parts), ...);
    line << L'(';
    Put(line, function);
    line << L')';
    Emit(level, line);
}

// Lines that carry only the message and the function name.
template <typename... Parts>
void WritePlain(int level, const char* function, const Parts&... parts)
{
    std::wostringstream line;
    (Put(line, parts), ...);
    line << L'(';
    Put(line, function);
    line << L')';
    Emit(level, line);
}

} // namespace ModuleLog
