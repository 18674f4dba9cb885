#include "SafeNames.h"

namespace TransferModule {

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
