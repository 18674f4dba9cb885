#pragma once
// Folder helpers shared by the adaptation library.
#include <string>

namespace QxAdapt {

// Folder of the running program, with a trailing backslash (empty if unknown).
std::wstring ProgramFolder();
// The user's local application data folder, without a trailing backslash (empty if unknown).
std::wstring LocalAppDataFolder();
// Creates `folder` and its parents; true when it is a directory afterwards.
bool CreateFolderTree(const std::wstring& folder);
// A name that stays one folder below its parent: no separators, no "." or "..",
// no characters Windows refuses in names, no device name, no trailing dot or space.
bool IsSafeFolderName(const std::wstring& name);

} // namespace QxAdapt
