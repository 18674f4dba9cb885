#pragma once
// File utilities of the suite.
#include <string>

namespace DE {
bool DirectoryExists(const std::wstring& path);
// Removes the folder and everything below it. A junction or symbolic link inside is
// removed as a link; nothing it points to outside the folder is touched.
bool DeleteDirectory(const std::wstring& path);
}

namespace FileInfo {
// Per-user mirror cache folder for `shareName` (under the user's local application data),
// with a trailing backslash. Created (with its parents) when `create` is true.
std::wstring GetQxMirrorPath(const std::wstring& shareName, bool create);
}
