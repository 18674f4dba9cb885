#include "SafeNames.h"

#include <cwctype>

namespace TransferModule {
namespace {

bool EqualsNoCase(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    }
    return i == a.size() && b[i] == 0;
}

bool IsReservedDevice(const std::wstring& name)
{
    // The device check applies to the part before the first dot, trailing spaces ignored.
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    static const wchar_t* const fixed[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
    for (const wchar_t* device : fixed) {
        if (EqualsNoCase(base, device)) return true;
    }
    if (base.size() == 4) {
        const std::wstring prefix = base.substr(0, 3);
        const wchar_t digit = base[3];
        const bool numbered = (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
        if (numbered && (EqualsNoCase(prefix, L"COM") || EqualsNoCase(prefix, L"LPT"))) return true;
    }
    return false;
}

} // namespace

bool IsSafeLeafName(const std::wstring& name)
{
    if (name.empty() || name.size() > 255) return false;
    if (name == L"." || name == L"..") return false;
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F) return false;
        switch (c) {
        case L'/': case L'\\': case L':': case L'*': case L'?': case L'"': case L'<': case L'>': case L'|':
            return false;
        default:
            break;
        }
    }
    if (name.back() == L'.' || name.back() == L' ') return false;
    return !IsReservedDevice(name);
}

std::wstring NumberedName(const std::wstring& name, unsigned n)
{
    const size_t dot = name.rfind(L'.');
    // A leading dot (".profile") starts no extension.
    const bool hasExt = dot != std::wstring::npos && dot > 0;
    std::wstring stem = hasExt ? name.substr(0, dot) : name;
    const std::wstring ext = hasExt ? name.substr(dot) : std::wstring();
    const std::wstring suffix = L" (" + std::to_wstring(n) + L")";
    const size_t limit = 255;
    if (stem.size() + suffix.size() + ext.size() > limit) {
        const size_t keep = limit > suffix.size() + ext.size() ? limit - suffix.size() - ext.size() : 1;
        stem.resize(keep < stem.size() ? keep : stem.size());
    }
    return stem + suffix + ext;
}

std::wstring LongPath(const std::wstring& path)
{
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) {
        std::wstring out = L"\\\\?\\" + path;
        for (wchar_t& c : out) {
            if (c == L'/') c = L'\\';
        }
        return out;
    }
    return path;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& leaf)
{
    if (folder.empty()) return leaf;
    const wchar_t last = folder.back();
    return (last == L'\\' || last == L'/') ? folder + leaf : folder + L"\\" + leaf;
}

std::wstring LeafOf(const std::wstring& path)
{
    const size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

} // namespace TransferModule
