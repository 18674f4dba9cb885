/*
 * Keeps one entry file per receive in a per-user journal folder and cleans up after receives that
 * never finished. Record writes the temporary's path as raw UTF-16 into a new, unshared entry and
 * keeps its handle; Remove deletes the entry through that handle. SweepAbandonedParts lists the
 * *.entry files and opens each one unshared, so entries of running transfers fail to open. It
 * reads the path from each entry and deletes the named file only if RemoveAbandonedPart finds it
 * hidden, plain and matching the temporary name pattern.
 */
#include "PartJournal.h"

#include "SafeNames.h"
#include "TransferErrors.h"
#include "core/ReceivedNames.h"

#include <shlobj.h>

#include <vector>

namespace TransferModule {
namespace {

constexpr const wchar_t* kEntrySuffix = L".entry";
// A path of at most 32767 units, in bytes.
constexpr DWORD kMaxEntryBytes = 32767 * sizeof(wchar_t);

std::wstring LocalAppData()
{
    std::wstring folder;
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known) folder = known;
    CoTaskMemFree(known);
    return folder;
}

bool EnsureFolder(const std::wstring& folder)
{
    if (folder.empty()) return false;
    if (CreateDirectoryW(LongPath(folder).c_str(), nullptr)) return true;
    if (GetLastError() == ERROR_PATH_NOT_FOUND) {
        const size_t slash = folder.find_last_of(L"\\/");
        // Missing parents are created first. Example: for C:\a\b with C:\a missing, the slash at
        // index 4 gives C:\a, which is created before C:\a\b is retried. A slash below index 3
        // would lie within a drive root, so the recursion stops there.
        if (slash == std::wstring::npos || slash < 3 || !EnsureFolder(folder.substr(0, slash))) return false;
        if (CreateDirectoryW(LongPath(folder).c_str(), nullptr)) return true;
    }
    // This is also reached when the folder already exists: it is accepted only as a real
    // directory, not as a reparse point.
    const DWORD attributes = GetFileAttributesW(LongPath(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Sets delete-on-close on an already open handle, which needs DELETE access; the file is deleted
// when its last handle closes.
bool MarkForDeletion(HANDLE handle)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

// Deletes the file at path only if what is opened there is one of our temporaries. The
// open does not follow a link; the checks are made on the opened file itself.
bool RemoveAbandonedPart(const std::wstring& path)
{
    // Names that do not match the temporary pattern are never opened.
    if (!IsPartFileName(LeafOf(path))) return false;
    HANDLE h = CreateFileW(LongPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool removed = false;
    if (GetFileInformationByHandle(h, &info)) {
        const DWORD a = info.dwFileAttributes;
        const bool ours = (a & FILE_ATTRIBUTE_HIDDEN) && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
                          !(a & FILE_ATTRIBUTE_REPARSE_POINT);
        removed = ours && MarkForDeletion(h);
    }
    CloseHandle(h);
    return removed;
}

} // namespace

std::wstring PartJournalFolder()
{
    const std::wstring tuned = TransferTuning::PartJournalFolder();
    if (!tuned.empty()) return tuned;
    const std::wstring base = LocalAppData();
    // Empty when the local app data folder cannot be found; EnsureFolder then fails and a sweep of
    // an empty folder name does nothing.
    return base.empty() ? std::wstring() : base + L"\\QxSuite\\Transfer\\Parts";
}

bool IsPartFileName(const std::wstring& leaf)
{
    return Wire::IsPartFileName(Utf16(leaf));
}

uint32_t PartJournalEntry::Record(const std::wstring& id, const std::wstring& partPath)
{
    // An entry this object already holds is dropped first, so each object holds at most one entry.
    Remove();
    const std::wstring folder = PartJournalFolder();
    if (!EnsureFolder(folder)) return ERROR_PATH_NOT_FOUND;
    const std::wstring path = JoinPath(folder, id + kEntrySuffix);
    // Unshared while the transfer runs: that is how a sweep tells a live entry.
    HANDLE h = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_NEW never overwrites an existing entry with the same id; its error is returned
    // instead.
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    file = h;
    entryPath = path;
    // The path is stored without a terminator, so a sweep takes its length from the entry's file
    // size.
    const DWORD bytes = static_cast<DWORD>(partPath.size() * sizeof(wchar_t));
    DWORD written = 0;
    if (!WriteFile(h, partPath.data(), bytes, &written, nullptr) || written != bytes || !FlushFileBuffers(h)) {
        const DWORD error = GetLastError();
        Remove();
        // A short write may leave no last error, hence the ERROR_WRITE_FAULT fallback.
        return error ? error : ERROR_WRITE_FAULT;
    }
    return 0;
}

void PartJournalEntry::Remove()
{
    if (file == INVALID_HANDLE_VALUE) return;
    // If delete-on-close cannot be set, the entry is deleted by name after its handle is closed.
    if (!MarkForDeletion(file)) {
        CloseHandle(file);
        DeleteFileW(LongPath(entryPath).c_str());
    } else {
        CloseHandle(file);
    }
    file = INVALID_HANDLE_VALUE;
    entryPath.clear();
}

size_t SweepAbandonedParts(const std::wstring& journalFolder)
{
    if (journalFolder.empty()) return 0;
    WIN32_FIND_DATAW found;
    // All names are collected and the search is closed before any entry is opened or deleted.
    HANDLE find = FindFirstFileW(LongPath(JoinPath(journalFolder, L"*.entry")).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    std::vector<std::wstring> entries;
    do {
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            entries.push_back(JoinPath(journalFolder, found.cFileName));
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);

    size_t removed = 0;
    for (const std::wstring& entry : entries) {
        // Fails with a sharing violation while the transfer that wrote it still runs.
        HANDLE h = CreateFileW(LongPath(entry).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        LARGE_INTEGER size{};
        std::wstring partPath;
        // Only entries of 1 to 32767 UTF-16 units are read. An empty, odd-sized or oversized
        // entry, or a failed read, leaves partPath empty, so no file is touched.
        if (GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxEntryBytes &&
            size.QuadPart % sizeof(wchar_t) == 0) {
            partPath.resize(static_cast<size_t>(size.QuadPart) / sizeof(wchar_t));
            DWORD read = 0;
            if (!ReadFile(h, partPath.data(), static_cast<DWORD>(size.QuadPart), &read, nullptr) ||
                read != static_cast<DWORD>(size.QuadPart)) {
                partPath.clear();
            }
        }
        if (!partPath.empty() && RemoveAbandonedPart(partPath)) ++removed;
        // The entry goes either way: what it names is gone, or it is not ours to remove.
        MarkForDeletion(h);
        CloseHandle(h);
    }
    return removed;
}

} // namespace TransferModule
