#include "LogFile.h"

#include <shlobj.h>

namespace QxLog {

namespace {

// A file that cannot be opened is retried at most this often, so a broken
// path costs little on every line.
constexpr ULONGLONG ReopenIntervalMs = 1000;

std::wstring ParentFolder(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

std::wstring DefaultLogPath()
{
    std::wstring base;
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known) {
        base = known;
    }
    CoTaskMemFree(known);
    if (base.empty()) {
        wchar_t buffer[MAX_PATH]{};
        const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            return {};
        }
        base.assign(buffer, length);
    }
    if (base.back() != L'\\') {
        base += L'\\';
    }
    return base + L"QxSuite\\Logs\\BasicDrag.log";
}

bool CreateFolderTree(const std::wstring& folder)
{
    if (folder.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    const std::wstring parent = ParentFolder(folder);
    // Stop at a drive root ("C:") or a share root; those exist or cannot be made.
    if (!parent.empty() && parent != folder && parent.back() != L':') {
        CreateFolderTree(parent);
    }
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

LogFile::~LogFile()
{
    Close();
}

void LogFile::Configure(const std::wstring& newPath, unsigned long long newMaxBytes)
{
    Close();
    path = newPath;
    maxBytes = newMaxBytes;
    nextOpenTry = 0;
}

void LogFile::Close()
{
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
}

bool LogFile::Open()
{
    if (file != INVALID_HANDLE_VALUE) {
        return true;
    }
    if (path.empty()) {
        return false;
    }
    const ULONGLONG now = GetTickCount64();
    if (nextOpenTry != 0 && now < nextOpenTry) {
        return false;
    }
    CreateFolderTree(ParentFolder(path));
    // Append-only and shared, so other processes of the suite can log to the same
    // file and rotation can rename it while others still hold it.
    file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        nextOpenTry = now + ReopenIntervalMs;
        return false;
    }
    nextOpenTry = 0;
    return true;
}

bool LogFile::RotateIfFull(unsigned long long incoming)
{
    if (maxBytes == 0) {
        return true;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        return true;
    }
    if (static_cast<unsigned long long>(size.QuadPart) + incoming <= maxBytes) {
        return true;
    }
    // Our handle may refer to a file another process has already rotated away:
    // look at the file under the path before rotating it.
    Close();
    if (!Open()) {
        return false;
    }
    if (!GetFileSizeEx(file, &size) || static_cast<unsigned long long>(size.QuadPart) + incoming <= maxBytes
        || size.QuadPart == 0) {
        return true;
    }
    Close();
    const std::wstring rotated = path + L".1";
    MoveFileExW(path.c_str(), rotated.c_str(), MOVEFILE_REPLACE_EXISTING);
    return Open();
}

bool LogFile::Append(const std::string& line)
{
    if (!Open()) {
        return false;
    }
    if (!RotateIfFull(line.size())) {
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size()) {
        // Reopen on the next line; the path may have become valid again.
        Close();
        return false;
    }
    return true;
}

} // namespace QxLog
