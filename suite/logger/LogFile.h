#pragma once
// A size-limited, append-only UTF-8 log file with one rotation (<path>.1).
// Not thread-safe: the logger serialises every call.
#include <windows.h>

#include <string>

namespace QxLog {

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Empty path disables the file; maxBytes 0 means no limit.
    void Configure(const std::wstring& path, unsigned long long maxBytes);
    const std::wstring& Path() const { return path; }

    // Appends one line (already UTF-8, with its line break). False when it could not be written.
    bool Append(const std::string& line);

private:
    bool Open();
    void Close();
    bool RotateIfFull(unsigned long long incoming);

    std::wstring path;
    unsigned long long maxBytes = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    ULONGLONG nextOpenTry = 0;
};

// %LOCALAPPDATA%\QxSuite\Logs\BasicDrag.log (empty when the folder is unknown).
std::wstring DefaultLogPath();
// Creates `folder` and its parents; true when it exists afterwards.
bool CreateFolderTree(const std::wstring& folder);

} // namespace QxLog
