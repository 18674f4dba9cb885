/*
 * Writes a received file into a hidden part file under a random name and turns it into the real
 * file by renaming it. Each part file is recorded in a journal before it is created and removed
 * from it once it is committed or discarded. The destructor discards, so a part file that was
 * never committed is deleted. SourceFile reads a file to send, and QueryFileSize reads a size
 * without opening the file. Every call returns a Win32 error code, or 0 for success.
 */
#include "FileIo.h"

#include "Crypto.h"
#include "SafeNames.h"
#include "TransferLog.h"
#include "core/ReceivedNames.h"

namespace TransferModule {
namespace {

constexpr DWORD kWritePiece = 256 * 1024;

// Maps both disk-full codes to ERROR_DISK_FULL, so callers need to test for only one.
uint32_t NormaliseWriteError(DWORD error)
{
    return error == ERROR_HANDLE_DISK_FULL ? ERROR_DISK_FULL : error;
}

// At most 16 bytes, two lowercase hex digits each, high nibble first, so 0xA3 becomes "a3".
std::wstring RandomHex(size_t bytes)
{
    uint8_t raw[16] = {};
    if (bytes > sizeof(raw)) bytes = sizeof(raw);
    if (!Crypto::Random(raw, bytes)) {
        // If the RNG fails, the tick count mixed with the thread id fills up to the first 8 bytes
        // and the rest stay zero.
        const ULONGLONG t = GetTickCount64() ^ (static_cast<ULONGLONG>(GetCurrentThreadId()) << 32);
        memcpy(raw, &t, bytes < sizeof(t) ? bytes : sizeof(t));
    }
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(digits[raw[i] >> 4]);
        out.push_back(digits[raw[i] & 15]);
    }
    return out;
}

} // namespace

PartFile::~PartFile()
{
    Discard();
}

uint32_t PartFile::Create(const std::wstring& folder)
{
    Discard();
    // Up to 8 random names are tried. CREATE_NEW fails on a name already in use, and only that
    // failure leads to another try.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::wstring id = RandomHex(8);
        const std::u16string partName = Wire::PartFileName(Utf16(id));
        const std::wstring path = JoinPath(folder, std::wstring(partName.begin(), partName.end()));
        // Recorded first, so that a host killed from here on leaves a trace of it. Without a
        // journal (no per-user folder) the receive still goes on.
        if (const uint32_t journalError = journal.Record(id, path)) {
            TransferLog(LogError, L"TransferService", L"part journal unavailable, error " + std::to_wstring(journalError),
                        L"PartFile::Create");
        }
        // Share mode 0 keeps other openers out while the part file is written; DELETE access is
        // requested too.
        HANDLE h = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file = h;
            partPath = path;
            return 0;
        }
        const DWORD error = GetLastError();
        // This attempt's journal record is dropped before a retry or a return.
        journal.Remove();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return NormaliseWriteError(error);
    }
    return ERROR_FILE_EXISTS;
}

uint32_t PartFile::Write(const void* data, uint32_t length)
{
    const auto* at = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // At most 256 KiB a call: under Wine on Linux a write of a whole aligned MiB puts it in
        // one large page-cache folio, which cost six times the kernel time per byte in the
        // transfer benchmark; Windows' cache manager works in 256 KiB views anyway.
        const DWORD piece = length < kWritePiece ? length : kWritePiece;
        DWORD written = 0;
        if (!WriteFile(file, at, piece, &written, nullptr)) return NormaliseWriteError(GetLastError());
        // A write that reports success but writes nothing would loop for ever, so it counts as a
        // full disk.
        if (written == 0) return ERROR_DISK_FULL;
        at += written;
        length -= written;
    }
    return 0;
}

uint32_t PartFile::Commit(const std::wstring& folder, const std::wstring& leaf, std::wstring* finalPath)
{
    if (!FlushFileBuffers(file)) return NormaliseWriteError(GetLastError());
    // Visible under its final name; the attribute is set before the name appears.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // FILE_BASIC_INFO time fields left at zero leave the file's times unchanged; only the hidden
    // attribute is cleared.
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic));
    CloseHandle(file);
    // Marked closed so that a later Discard does not close the handle again.
    file = INVALID_HANDLE_VALUE;
    for (unsigned n = 1; n < Wire::kMaxNameAttempts; ++n) {
        const std::u16string name = Wire::FinalNameCandidate(Utf16(leaf), n);
        const std::wstring candidate = JoinPath(folder, std::wstring(name.begin(), name.end()));
        // Without MOVEFILE_REPLACE_EXISTING an existing file is never replaced.
        if (MoveFileExW(LongPath(partPath).c_str(), LongPath(candidate).c_str(), 0)) {
            partPath.clear();
            journal.Remove();
            *finalPath = candidate;
            return 0;
        }
        const DWORD error = GetLastError();
        // Access denied counts as a taken name only when something exists at the candidate; any
        // other error stops at once.
        const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
                           (error == ERROR_ACCESS_DENIED &&
                            GetFileAttributesW(LongPath(candidate).c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!taken) return error;
    }
    return ERROR_FILE_EXISTS;
}

void PartFile::Discard()
{
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    if (!partPath.empty()) {
        DeleteFileW(LongPath(partPath).c_str());
        partPath.clear();
    }
    journal.Remove();
}

SourceFile::~SourceFile()
{
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

uint32_t SourceFile::Open(const std::wstring& path, int64_t* size)
{
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // After a failed size query the handle stays in `file`, and the next Open or the destructor
    // closes it.
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    file = h;
    LARGE_INTEGER li;
    if (!GetFileSizeEx(file, &li)) return GetLastError();
    *size = li.QuadPart;
    return 0;
}

uint32_t SourceFile::Read(void* data, uint32_t length, uint32_t* got)
{
    DWORD read = 0;
    if (!ReadFile(file, data, length, &read, nullptr)) return GetLastError();
    *got = read;
    return 0;
}

uint32_t QueryFileSize(const std::wstring& path, int64_t* size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data)) return GetLastError();
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_DIRECTORY;
    *size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return 0;
}

} // namespace TransferModule
