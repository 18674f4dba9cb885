#include "QxFileUtil.h"

#include "QxLogger.h"

#include <windows.h>
#include <shlwapi.h>

namespace {

// Closes a FindFirstFileExW search handle at scope end and skips INVALID_HANDLE_VALUE, the value a
// failed search returns.
class FindHandle {
public:
    explicit FindHandle(HANDLE h) : handle(h) {}
    ~FindHandle()
    {
        if (handle != INVALID_HANDLE_VALUE) {
            FindClose(handle);
        }
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return handle; }

private:
    HANDLE handle;
};

void LogFailure(const wchar_t* what, const std::wstring& path, DWORD error)
{
    QxLogger::GetInstance()->Log(QxLogger::Error, std::wstring(L"DeleteDirectory ") + what + L" failed, error "
                                                      + std::to_wstring(error) + L": " + path);
}

// Absolute form with the "\\?\" prefix, so trees deeper than MAX_PATH can be removed.
std::wstring ExtendedPath(const std::wstring& path)
{
    // Paths already in the extended form pass through unchanged.
    if (path.compare(0, 4, L"\\\\?\\") == 0) {
        return path;
    }
    // The first call, with size 0, returns the size needed including the terminator. The second
    // returns the length without it, so length >= needed means the result no longer fits.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return {};
    }
    full.resize(length);
    if (full.compare(0, 2, L"\\\\") == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

void ClearReadOnly(const std::wstring& path, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
}

// Owns a handle from CreateFileW and closes it at scope end; INVALID_HANDLE_VALUE is left alone.
class FileHandle {
public:
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle()
    {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return handle; }

private:
    HANDLE handle;
};

// Removes a junction or symbolic link as the link itself. The deletion goes through a
// handle opened on the link and checked to be one: where the platform would hand us
// the target instead (Wine maps links to host symlinks), we refuse rather than touch it.
bool RemoveLink(const std::wstring& path)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link instead of its target, and
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory junction be opened at all. DELETE access is what
    // the disposition below needs.
    FileHandle link(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (link.get() == INVALID_HANDLE_VALUE) {
        LogFailure(L"open link", path, GetLastError());
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof(tag))
        || !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        LogFailure(L"open link as itself", path, ERROR_NOT_SUPPORTED);
        return false;
    }
    // The read-only attribute is cleared through the same handle, so the path is never reopened by
    // name.
    if (tag.FileAttributes & FILE_ATTRIBUTE_READONLY) {
        FILE_BASIC_INFO basic{};
        if (GetFileInformationByHandleEx(link.get(), FileBasicInfo, &basic, sizeof(basic))) {
            basic.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
            SetFileInformationByHandle(link.get(), FileBasicInfo, &basic, sizeof(basic));
        }
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    // Marks the link for deletion; it disappears when the handle closes on return.
    if (!SetFileInformationByHandle(link.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
        LogFailure(L"remove link", path, GetLastError());
        return false;
    }
    return true;
}

bool RemoveFile(const std::wstring& path, DWORD attributes)
{
    ClearReadOnly(path, attributes);
    if (DeleteFileW(path.c_str())) {
        return true;
    }
    LogFailure(L"delete file", path, GetLastError());
    return false;
}

// True only when every entry and the folder itself were removed. A failure on one child is logged
// and remembered, but the remaining children are still tried.
bool DeleteTree(const std::wstring& folder)
{
    bool complete = true;
    {
        // The search lives in this inner scope, so its handle is closed before the folder is
        // removed.
        WIN32_FIND_DATAW entry{};
        FindHandle find(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (find.get() == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // ERROR_FILE_NOT_FOUND means nothing matched, which is not a failure.
            if (error != ERROR_FILE_NOT_FOUND) {
                LogFailure(L"list", folder, error);
                complete = false;
            }
        } else {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..") {
                    continue;
                }
                const std::wstring child = folder + L"\\" + name;
                // Look again right before acting: the listing may be stale, and a link must
                // never be entered.
                const DWORD attributes = GetFileAttributesW(child.c_str());
                if (attributes == INVALID_FILE_ATTRIBUTES) {
                    const DWORD error = GetLastError();
                    // An entry that vanished after the listing is skipped and not counted as a
                    // failure.
                    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                        LogFailure(L"inspect", child, error);
                        complete = false;
                    }
                    continue;
                }
                // Either the fresh attributes or the listing's flag marks a link, so a link is
                // never recursed into even if one of the two lookups misses it.
                const bool isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                                    || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                if (isLink) {
                    // The call comes before "&& complete" so it still runs after an earlier
                    // failure instead of being short-circuited.
                    complete = RemoveLink(child) && complete;
                } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                    complete = DeleteTree(child) && complete;
                } else {
                    complete = RemoveFile(child, attributes) && complete;
                }
            } while (FindNextFileW(find.get(), &entry));
        }
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        ClearReadOnly(folder, attributes);
    }
    // Fails while any child remains, so a partial removal ends false here.
    if (!RemoveDirectoryW(folder.c_str())) {
        LogFailure(L"remove folder", folder, GetLastError());
        return false;
    }
    return complete;
}

} // namespace

namespace DE {

bool DirectoryExists(const std::wstring& path)
{
    if (path.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// True when the folder or link is gone afterwards or was already absent; any exception becomes
// false.
bool DeleteDirectory(const std::wstring& path)
{
    try {
        if (path.empty()) {
            return false;
        }
        std::wstring folder = ExtendedPath(path);
        // Trimming lets the root checks below see \\?\C: for an input of C:\. An empty result here
        // means ExtendedPath failed.
        while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
            folder.pop_back();
        }
        // Never a whole drive or share.
        if (folder.empty() || PathIsRootW(path.c_str()) || folder.back() == L':') {
            QxLogger::GetInstance()->Log(QxLogger::Error, L"DeleteDirectory refuses path: " + path);
            return false;
        }
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            // Already gone is what the caller wanted.
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        }
        // A file at the path is left alone and reported as failure.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // The folder itself is a link: remove the link, not what it points to.
            return RemoveLink(folder);
        }
        return DeleteTree(folder);
    } catch (...) {
        return false;
    }
}

} // namespace DE
