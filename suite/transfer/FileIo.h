#pragma once
// Files as the transfer writes and reads them.
//
// PartFile: a received file is written to a hidden temporary file created new in the
// target folder, flushed, and moved to a free final name without replacing anything;
// until it is committed, destroying it deletes it. Its path is in the part journal from
// just before it is created until it is renamed or deleted.
// SourceFile: a file to send, opened so that other programs may keep it open and even
// change or delete it (which the sender then notices).
#include <winsock2.h>
#include <windows.h>

#include "PartJournal.h"

#include <cstdint>
#include <string>

namespace TransferModule {

class PartFile {
public:
    PartFile() = default;
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    uint32_t Create(const std::wstring& folder);
    uint32_t Write(const void* data, uint32_t length);
    // Flushes, closes and renames to leaf, or "leaf (2)" and so on when that name is taken.
    uint32_t Commit(const std::wstring& folder, const std::wstring& leaf, std::wstring* finalPath);
    void Discard();
    bool IsOpen() const { return file != INVALID_HANDLE_VALUE; }

private:
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring partPath;
    PartJournalEntry journal;
};

class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    uint32_t Open(const std::wstring& path, int64_t* size);
    // Reads up to length bytes; *got is 0 only at the end of the file.
    uint32_t Read(void* data, uint32_t length, uint32_t* got);

private:
    HANDLE file = INVALID_HANDLE_VALUE;
};

// Size of a regular file, or the system error (directories give ERROR_DIRECTORY).
uint32_t QueryFileSize(const std::wstring& path, int64_t* size);

} // namespace TransferModule
