/*
 * Reads timed lines from the host's log and maps their local wall-clock stamps onto the
 * microsecond counter from Emu::NowMicros. The constructor finds the log and pins one local time
 * to one counter reading. Mark records the file's size, and Since later reads only the bytes past
 * it. Each line after the mark that holds the text has its leading time parsed and shifted by that
 * pinned pair.
 */
#include "HostLog.h"

#include "Stamps.h"

#include <windows.h>

#include <shlobj.h>

#include <cstdio>

namespace Latency {

namespace {

// SYSTEMTIME carries only milliseconds, so this value moves in steps of at least 10000 units.
int64_t LocalNow100ns()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FILETIME ft{};
    SystemTimeToFileTime(&now, &ft);
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A missing file reads as size 0, so Since then reads the whole log.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

} // namespace

bool ParseLineTime(const std::string& line, int64_t* local100ns)
{
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    char tail = 0;
    // The trailing %c needs a character after the milliseconds, so a line holding only its
    // 23-character stamp is rejected.
    if (line.size() < 23 || std::sscanf(line.c_str(), "%4u-%2u-%2u %2u:%2u:%2u.%3u%c", &year, &month, &day, &hour,
                                        &minute, &second, &milli, &tail) != 8) {
        return false;
    }
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(milli);
    FILETIME ft{};
    // An out-of-range field, such as month 13, makes the conversion fail.
    if (!SystemTimeToFileTime(&st, &ft)) return false;
    *local100ns = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return true;
}

HostLog::HostLog()
{
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known) {
        path = std::wstring(known) + L"\\QxSuite\\Logs\\BasicDrag.log";
    }
    CoTaskMemFree(known);
    // Pinned on a step of the local clock, so that the log's truncated milliseconds map onto
    // the start of the millisecond they name.
    const int64_t first = LocalNow100ns();
    // Spins until the local clock steps, bounded by a million reads; if it never steps, the origin
    // is the last reading.
    for (int i = 0; i < 1000000 && (originLocal100ns = LocalNow100ns()) == first; ++i) {
    }
    // Read straight after the step, so both origins name nearly the same instant.
    originMicros = Emu::NowMicros();
}

void HostLog::Mark()
{
    mark = FileSize(path);
}

std::vector<int64_t> HostLog::Since(const std::string& text) const
{
    std::vector<int64_t> times;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return times;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(mark);
    std::string bytes;
    // A failed seek leaves bytes empty, so no times are returned.
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        char chunk[65536];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
    }
    CloseHandle(file);
    size_t from = 0;
    while (from < bytes.size()) {
        size_t end = bytes.find('\n', from);
        // A last line with no newline is still read.
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(from, end - from);
        from = end + 1;
        int64_t local = 0;
        if (line.find(text) != std::string::npos && ParseLineTime(line, &local)) {
            times.push_back(originMicros + (local - originLocal100ns) / 10);
        }
    }
    return times;
}

} // namespace Latency
