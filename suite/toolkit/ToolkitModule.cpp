/*
 * Helpers that locate the module holding the toolkit and the running program's folder, build paths
 * beside the program, and parse layout attribute text into colours, integer lists and booleans.
 */
#include "ToolkitModule.h"

#include <cwchar>
#include <cwctype>
#include <vector>

namespace DuiLib::detail {

HINSTANCE ToolkitModule()
{
    HMODULE module = nullptr;
    // The address of this function lies in the image that linked the toolkit.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ToolkitModule), &module)) {
        // Falls back to the executable when the address lookup fails.
        module = GetModuleHandleW(nullptr);
    }
    return module;
}

std::wstring ProgramFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return L".\\";
        }
        // A length equal to the buffer size means the path was truncated, so the buffer doubles
        // and the call is tried again.
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? L".\\" : path.substr(0, slash + 1);
        }
        // Doubling from MAX_PATH stops once the buffer reaches 32768 characters.
        if (buffer.size() >= 32768) {
            return L".\\";
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring ProgramPath(const std::wstring& relative)
{
    std::wstring path = ProgramFolder() + relative;
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

bool ParseColor(const std::wstring& text, DWORD& argb)
{
    std::wstring digits = text;
    // Only leading whitespace is skipped. Trailing text, whitespace included, fails the end check
    // below.
    while (!digits.empty() && iswspace(digits.front())) {
        digits.erase(digits.begin());
    }
    int base = 10;
    if (!digits.empty() && digits[0] == L'#') {
        digits.erase(0, 1);
        base = 16;
    } else if (digits.size() > 2 && digits[0] == L'0' && (digits[1] == L'x' || digits[1] == L'X')) {
        digits.erase(0, 2);
        base = 16;
    }
    if (digits.empty()) {
        return false;
    }
    wchar_t* end = nullptr;
    const unsigned long value = wcstoul(digits.c_str(), &end, base);
    // On rejection, argb keeps its previous value.
    if (end == digits.c_str() || *end != L'\0') {
        return false;
    }
    argb = static_cast<DWORD>(value);
    // Six or fewer hex digits get an opaque alpha: "#FF0000" becomes 0xFFFF0000, while "#80FF0000"
    // keeps 0x80. Decimal values never get one.
    if (base == 16 && digits.size() <= 6) {
        argb |= 0xFF000000u;
    }
    return true;
}

int ParseInts(const std::wstring& text, int* values, int count)
{
    const wchar_t* p = text.c_str();
    int read = 0;
    while (read < count && *p != L'\0') {
        wchar_t* end = nullptr;
        // wcstol skips leading whitespace, and any run of spaces and commas between numbers is
        // skipped below. For example, "0, 0,300, 28" yields four values.
        const long value = wcstol(p, &end, 10);
        if (end == p) {
            break;
        }
        values[read++] = static_cast<int>(value);
        p = end;
        while (*p == L' ' || *p == L',') {
            ++p;
        }
    }
    return read;
}

bool ParseBool(const std::wstring& text)
{
    // Only these exact spellings count; "yes" or " true" gives false.
    return text == L"true" || text == L"1" || text == L"TRUE" || text == L"True";
}

} // namespace DuiLib::detail
