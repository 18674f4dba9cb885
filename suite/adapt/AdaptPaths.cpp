/*
 * Path helpers for the adaptation library: the running program's folder, the local application
 * data folder, recursive folder creation, and a check that a name stays one folder level down.
 * ProgramFolder and LocalAppDataFolder return an empty string on any failure. CreateFolderTree
 * builds missing parents before the leaf and judges success by whether a directory exists
 * afterwards.
 */
#include "AdaptPaths.h"

#include "core/SafeName.h"

#include <windows.h>
#include <shlobj.h>

namespace QxAdapt {

std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // GetModuleFileNameW returns the buffer size when it truncates, so a length equal to the
        // size means retry with a doubled buffer (260, 520, 1040 and so on), giving up once the
        // size reaches 32768 characters.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return {};
    }
    // Keeps the trailing separator, so C:\App\run.exe becomes C:\App\.
    path.resize(slash + 1);
    return path;
}

std::wstring LocalAppDataFolder()
{
    std::wstring folder;
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known) {
        folder = known;
    }
    // The known-folder string must be freed even when the call fails; CoTaskMemFree accepts null.
    CoTaskMemFree(known);
    if (folder.empty()) {
        wchar_t buffer[MAX_PATH]{};
        const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            return {};
        }
        folder.assign(buffer, length);
    }
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    return folder;
}

bool CreateFolderTree(const std::wstring& folder)
{
    std::wstring path = folder;
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    if (path.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    const size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > 0) {
        const std::wstring parent = path.substr(0, slash);
        // A drive ("C:") or share root is not ours to create.
        if (parent.back() != L':' && parent.find_first_not_of(L"\\/") != std::wstring::npos) {
            // The recursion's result is not checked; the CreateDirectoryW below fails if a parent
            // is still missing.
            CreateFolderTree(parent);
        }
    }
    if (CreateDirectoryW(path.c_str(), nullptr)) {
        return true;
    }
    // CreateDirectoryW also fails when the folder appeared in the meantime, so a directory found
    // now still counts as success.
    const DWORD after = GetFileAttributesW(path.c_str());
    return after != INVALID_FILE_ATTRIBUTES && (after & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsSafeFolderName(const std::wstring& name)
{
    // A folder name is a leaf name that also does not start with a space.
    return !name.empty() && name.front() != L' ' && BasicDragCore::IsSafeLeafName(name);
}

} // namespace QxAdapt
