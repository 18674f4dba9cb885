#pragma once
// Paths of received and sent files. Names from the other side become paths only as safe
// leaf names (core/SafeName.h).
#include <string>
#include <string_view>

namespace TransferModule {

// wchar_t is one UTF-16 unit on Windows; the portable rules take char16_t.
inline std::u16string_view Utf16(const std::wstring& text)
{
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// "name.ext" -> "name (n).ext" (n >= 2), kept within 255 units.
std::wstring NumberedName(const std::wstring& name, unsigned n);

// The form of a path that file APIs accept beyond MAX_PATH (\\?\ for drive paths).
std::wstring LongPath(const std::wstring& path);

std::wstring JoinPath(const std::wstring& folder, const std::wstring& leaf);

// The last component of a path (after the last '\\' or '/').
std::wstring LeafOf(const std::wstring& path);

} // namespace TransferModule
