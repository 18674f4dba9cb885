#pragma once
// UTF-8 <-> UTF-16 by the portable rule of core/Utf.h (malformed input becomes U+FFFD), so
// the module and the native fuzz build convert alike. Conversion stops at the first NUL;
// an empty input or a failed conversion gives an empty string.
#include <string>
#include <string_view>

namespace StringConv {
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// Text in the system's ANSI code page to UTF-16 (same rules, by the platform).
std::wstring AnsiToWide(const std::string& text);

// wchar_t is one UTF-16 unit on Windows: these only change the element type.
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);
}
