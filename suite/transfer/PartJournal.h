#pragma once
// The journal of received files still being written. A host killed during a receive cannot
// delete its hidden temporary file; so before a temporary is created, its path is written to
// an entry file in the per-user journal folder, held open (unshared) while the transfer runs
// and removed once the temporary is renamed or deleted. The next engine to start removes
// what abandoned entries name, and only files that are still ours: the temporary's name
// pattern, hidden, a plain file (never a directory, a link or anything behind one).
#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace TransferModule {

// %LOCALAPPDATA%\QxSuite\Transfer\Parts, or the folder set through TransferTuning.
std::wstring PartJournalFolder();

// True for a temporary's leaf name: ".qxft-" 16 lowercase hex digits ".part".
bool IsPartFileName(const std::wstring& leaf);

class PartJournalEntry {
public:
    PartJournalEntry() = default;
    ~PartJournalEntry() { Remove(); }
    PartJournalEntry(const PartJournalEntry&) = delete;
    PartJournalEntry& operator=(const PartJournalEntry&) = delete;

    // Writes the entry for partPath (named after id) and keeps it open. Returns 0 or the error.
    uint32_t Record(const std::wstring& id, const std::wstring& partPath);
    // Closes and deletes the entry.
    void Remove();

private:
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring entryPath;
};

// Removes the temporaries that entries no running transfer holds name, and those entries.
// Returns the number of temporaries removed.
size_t SweepAbandonedParts(const std::wstring& journalFolder);

} // namespace TransferModule
