/*
 * Converts between wide, UTF-16, UTF-8 and ANSI-code-page strings: UTF-8 goes through core/Utf.h,
 * ANSI through the platform.
 */
#include "platform/StringConv.h"

#include "core/Utf.h"

#include <windows.h>

#include <cstring>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is one UTF-16 unit on Windows");

namespace StringConv {

std::u16string ToUtf16(std::wstring_view text)
{
    try {
        // A unit-for-unit copy; a failed allocation gives an empty string instead of an exception.
        return std::u16string(text.begin(), text.end());
    } catch (...) {
        return {};
    }
}

std::wstring FromUtf16(std::u16string_view text)
{
    try {
        return std::wstring(text.begin(), text.end());
    } catch (...) {
        return {};
    }
}

std::wstring Utf8ToWide(const std::string& text)
{
    return FromUtf16(Utf::Utf8ToUtf16(text));
}

std::string WideToUtf8(const std::wstring& text)
{
    return Utf::Utf16ToUtf8(ToUtf16(text));
}

std::wstring AnsiToWide(const std::string& text)
{
    // strnlen stops at the first NUL, so "ab\0cd" converts only "ab".
    const size_t length = strnlen(text.c_str(), text.size());
    // MultiByteToWideChar takes an int length, so longer text is refused.
    if (length == 0 || length > 0x7FFFFFFF) {
        return {};
    }
    // The first pass only counts the UTF-16 units and the second fills them; a count that differs
    // from the first means failure.
    const int count = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(length), nullptr, 0);
    if (count <= 0) {
        return {};
    }
    std::wstring out;
    try {
        out.resize(static_cast<size_t>(count));
    } catch (...) {
        return {};
    }
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(length), out.data(), count) != count) {
        return {};
    }
    return out;
}

} // namespace StringConv
