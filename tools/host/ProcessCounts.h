#pragma once
// What a process holds, read from inside it (under Wine the counts read from another
// process come back as zeros): kernel handles, GDI and USER objects and private bytes, and
// the one stats line a host prints and a soak reads back.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ProcessCounts {

struct Counts {
    DWORD handles = 0;
    DWORD gdiObjects = 0;
    DWORD userObjects = 0;
    uint64_t privateBytes = 0;
};

// This process now. Handles come from GetProcessHandleCount, or from the system's handle
// table where that answers 0 (Wine); private bytes from PrivateUsage, or the commit charge
// where that is 0 (Wine).
Counts ReadOwn();

// The entries of `owner` in a system handle table (SystemHandleInformation) of `size`
// bytes: a count, then fixed-size entries. A count larger than the bytes hold is cut to
// the entries present.
DWORD HandlesInSystemTable(const void* table, size_t size, DWORD owner);

// The size of one entry of that table, for building one.
size_t SystemTableEntrySize();
void WriteSystemTableEntry(void* entry, DWORD owner);

// "host: stats handles=N gdi=N user=N private=N" with a newline.
std::string FormatLine(const Counts& counts);
// Reads such a line, without or with its line end; false when a field is missing or
// malformed or anything else follows.
bool ParseLine(const std::string& line, Counts& counts);

} // namespace ProcessCounts
