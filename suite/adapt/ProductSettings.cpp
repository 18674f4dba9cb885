/*
 * Keeps the parsed contents of QxProduct.ini in one process-wide cache guarded by a mutex. Get and
 * Path load the file on their first call, and Reload reads it again on every call, replacing both
 * the path and the values. ReadSettingsText returns empty text for any open, size or read failure.
 * A failed read therefore caches whatever IniText::Parse makes of empty text and is not retried
 * until Reload. Each public function catches every exception and returns an empty result instead.
 */
#include "ProductSettings.h"

#include "AdaptPaths.h"
#include "IniText.h"
#include "QxLogger.h"

#include <windows.h>

#include <mutex>

namespace QxAdapt {

namespace {

// A settings file is a few lines; anything this large is not one.
constexpr DWORD MaxSettingsBytes = 256 * 1024;

// The one shared record. loaded turns true after a load even when the file was missing or
// unreadable, so later Get and Path calls do not touch the disk again until Reload.
struct Cache {
    std::mutex lock;
    bool loaded = false;
    std::wstring path;
    IniText values;
};

Cache& TheCache()
{
    // A function-local static is built on first use, and C++11 makes that construction
    // thread-safe, so the first concurrent callers share one Cache.
    static Cache cache;
    return cache;
}

// Closes the handle on every return path of ReadSettingsText. Copying is deleted so one handle is
// never closed twice.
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

std::string ReadSettingsText(const std::wstring& path)
{
    // The sharing flags let other processes keep the file open for writing, renaming or deleting
    // while it is read here.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing file or folder is the usual case and returns empty text without a log line.
        // Only other open errors are logged.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            QxLogger::GetInstance()->Log(QxLogger::Error,
                                         L"QxProduct.ini cannot be opened, error " + std::to_wstring(error));
        }
        return {};
    }
    LARGE_INTEGER size{};
    // The size is checked before allocating. Anything over 256 KiB is refused, which also keeps
    // the size within the DWORD cast passed to ReadFile.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > MaxSettingsBytes) {
        QxLogger::GetInstance()->Log(QxLogger::Error, L"QxProduct.ini ignored: unreadable size or too large");
        return {};
    }
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // A zero-byte file skips ReadFile and returns empty text.
    if (!text.empty() && !ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) {
        QxLogger::GetInstance()->Log(QxLogger::Error, L"QxProduct.ini cannot be read");
        return {};
    }
    // Trims the buffer to the bytes ReadFile reported as read.
    text.resize(read);
    return text;
}

// Caller holds the cache lock.
void LoadLocked(Cache& cache)
{
    cache.path = ProgramFolder();
    // An empty ProgramFolder leaves path empty, and the values become a default IniText without
    // any file access.
    if (!cache.path.empty()) {
        cache.path += L"QxProduct.ini";
    }
    cache.values = cache.path.empty() ? IniText() : IniText::Parse(ReadSettingsText(cache.path));
    cache.loaded = true;
}

} // namespace

namespace ProductSettings {

std::optional<std::string> Get(const std::string& section, const std::string& key)
{
    try {
        Cache& cache = TheCache();
        std::lock_guard<std::mutex> guard(cache.lock);
        if (!cache.loaded) {
            LoadLocked(cache);
        }
        return cache.values.Get(section, key);
    } catch (...) {
        return std::nullopt;
    }
}

void Reload()
{
    try {
        Cache& cache = TheCache();
        std::lock_guard<std::mutex> guard(cache.lock);
        LoadLocked(cache);
    } catch (...) {
    }
}

std::wstring Path()
{
    try {
        Cache& cache = TheCache();
        std::lock_guard<std::mutex> guard(cache.lock);
        if (!cache.loaded) {
            LoadLocked(cache);
        }
        return cache.path;
    } catch (...) {
        return {};
    }
}

} // namespace ProductSettings

} // namespace QxAdapt
