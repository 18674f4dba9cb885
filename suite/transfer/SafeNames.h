#pragma once
// Names that come from the other side become paths only as safe leaf names.
#include <string>

namespace TransferModule {

// A single path component that Windows would store under exactly this name inside the
// target folder: not empty, not "." or "..", no '/', '\\' or ':' (drive, UNC, stream),
// no control or wildcard character, no reserved device name (with or without an
// extension), no trailing dot or space, at most 255 UTF-16 units.
bool IsSafeLeafName(const std::wstring& name);

// "name.ext" -> "name (n).ext" (n >= 2), kept within 255 units.
std::wstring NumberedName(const std::wstring& name, unsigned n);

// The form of a path that file APIs accept beyond MAX_PATH (\\?\ for drive paths).
std::wstring LongPath(const std::wstring& path);

std::wstring JoinPath(const std::wstring& folder, const std::wstring& leaf);

// The last component of a path (after the last '\\' or '/').
std::wstring LeafOf(const std::wstring& path);

} // namespace TransferModule
