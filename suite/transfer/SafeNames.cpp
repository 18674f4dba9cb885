/*
 * Small path helpers: numbered names go through the portable UTF-16 rule and back, drive paths
 * gain the long-path prefix, and joining and taking the leaf treat both '\' and '/' as separators.
 */
#include "SafeNames.h"

#include "core/ReceivedNames.h"

namespace TransferModule {

std::wstring NumberedName(const std::wstring& name, unsigned n)
{
    const std::u16string numbered = Wire::NumberedName(Utf16(name), n);
    // Each char16_t unit is copied into one wchar_t, the reverse of Utf16.
    return std::wstring(numbered.begin(), numbered.end());
}

std::wstring LongPath(const std::wstring& path)
{
    // Only drive-letter paths are prefixed, with every '/' turned into '\', e.g. C:/a/b becomes
    // \\?\C:\a\b; UNC, relative and already-prefixed paths come back unchanged.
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
