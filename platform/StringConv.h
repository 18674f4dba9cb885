#pragma once
// UTF-8 <-> UTF-16 over code page 65001. Conversion stops at the first NUL;
// an empty input or a failed conversion gives an empty string.
#include <string>

namespace StringConv {
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// Text in the system's ANSI code page to UTF-16 (same rules).
std::wstring AnsiToWide(const std::string& text);
}
