#include "platform/StringConv.h"

#include <windows.h>

#include <cwchar>
#include <cstring>

namespace {

std::wstring MultiByteToWide(UINT codePage, const std::string& text)
{
    const size_t length = strnlen(text.c_str(), text.size());
    if (length == 0 || length > 0x7FFFFFFF) {
        return {};
    }
    const int count = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(length), nullptr, 0);
    if (count <= 0) {
        return {};
    }
    std::wstring out;
    try {
        out.resize(static_cast<size_t>(count));
    } catch (...) {
        return {};
    }
    if (MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(length), out.data(), count) != count) {
        return {};
    }
    return out;
}

} // namespace

namespace StringConv {

std::wstring Utf8ToWide(const std::string& text)
{
    return MultiByteToWide(CP_UTF8, text);
}

std::wstring AnsiToWide(const std::string& text)
{
    return MultiByteToWide(CP_ACP, text);
}

std::string WideToUtf8(const std::wstring& text)
{
    const size_t length = wcsnlen(text.c_str(), text.size());
    if (length == 0 || length > 0x7FFFFFFF) {
        return {};
    }
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (count <= 0) {
        return {};
    }
    std::string out;
    try {
        out.resize(static_cast<size_t>(count));
    } catch (...) {
        return {};
    }
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(length), out.data(), count, nullptr, nullptr) != count) {
        return {};
    }
    return out;
}

} // namespace StringConv
