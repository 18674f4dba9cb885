/*
 * Measures this process's kernel handles, GDI and USER objects and private bytes, writes them as
 * one text line, and parses that line back. The handle count falls back to counting this process's
 * entries in the system handle table. HandlesInSystemTable works on a raw buffer, and
 * SystemTableEntrySize and WriteSystemTableEntry let a caller build such a buffer for it.
 * ParseLine accepts only the exact shape FormatLine writes.
 */
#include "ProcessCounts.h"

#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ProcessCounts {

namespace {

// One entry of SystemHandleInformation.
struct HandleEntry {
    // Entries are copied in with memcpy, so this layout and its size must match the table's own
    // entry.
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};

// The entries start after the count, aligned as a pointer.
constexpr size_t kEntriesOffset = sizeof(ULONG_PTR);

DWORD HandlesFromSystemTable()
{
    using QueryFn = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        return 0;
    }
    constexpr ULONG kSystemHandleInformation = 16;
    // The buffer starts at 1 MiB. Every non-zero status counts as "too small", and each retry
    // grows the buffer to double its size or to needed plus 4096, whichever is larger. After six
    // failures the result is 0.
    std::vector<unsigned char> buffer(1 << 20);
    for (int attempt = 0; attempt < 6; ++attempt) {
        ULONG needed = 0;
        const NTSTATUS status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == 0) {
            return HandlesInSystemTable(buffer.data(), buffer.size(), GetCurrentProcessId());
        }
        buffer.resize(std::max<size_t>(buffer.size() * 2, static_cast<size_t>(needed) + 4096));
    }
    return 0;
}

// One "name=<decimal>" field at `at`; moves past it.
bool ReadField(const char*& at, const char* name, unsigned long long& value)
{
    const size_t length = std::strlen(name);
    // A digit is required right after '=' because strtoull would otherwise accept leading spaces
    // or a sign, and "-1" would wrap to a huge value.
    if (std::strncmp(at, name, length) != 0 || at[length] != '=' || at[length + 1] < '0' || at[length + 1] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(at + length + 1, &end, 10);
    // On overflow strtoull sets ERANGE, and the field is then rejected.
    if (errno != 0) {
        return false;
    }
    at = end;
    return true;
}

} // namespace

DWORD HandlesInSystemTable(const void* table, size_t size, DWORD owner)
{
    if (table == nullptr || size < kEntriesOffset) {
        return 0;
    }
    ULONG count = 0;
    std::memcpy(&count, table, sizeof(count));
    const size_t present = (size - kEntriesOffset) / sizeof(HandleEntry);
    // The claimed count is capped at the whole entries that fit after the header. A count of 10 in
    // a buffer holding only 3 entries therefore reads 3, never past the end.
    const size_t entries = std::min<size_t>(count, present);
    const auto* bytes = static_cast<const unsigned char*>(table) + kEntriesOffset;
    DWORD mine = 0;
    for (size_t i = 0; i < entries; ++i) {
        HandleEntry entry;
        // Copying into a local avoids reading the byte buffer through a misaligned struct pointer.
        std::memcpy(&entry, bytes + i * sizeof(HandleEntry), sizeof(entry));
        mine += entry.ownerPid == owner ? 1 : 0;
    }
    return mine;
}

size_t SystemTableEntrySize()
{
    return sizeof(HandleEntry);
}

void WriteSystemTableEntry(void* entry, DWORD owner)
{
    // Every field but the owner is zero, which is all HandlesInSystemTable looks at.
    HandleEntry value{};
    value.ownerPid = owner;
    std::memcpy(entry, &value, sizeof(value));
}

Counts ReadOwn()
{
    Counts counts;
    const HANDLE self = GetCurrentProcess();
    // A zero from GetProcessHandleCount is treated as no answer, not as a real count.
    if (!GetProcessHandleCount(self, &counts.handles) || counts.handles == 0) {
        counts.handles = HandlesFromSystemTable();
    }
    PROCESS_MEMORY_COUNTERS_EX memory{};
    if (GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory))) {
        // When PrivateUsage reads zero, PagefileUsage is used instead.
        counts.privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
    }
    counts.gdiObjects = GetGuiResources(self, GR_GDIOBJECTS);
    counts.userObjects = GetGuiResources(self, GR_USEROBJECTS);
    return counts;
}

std::string FormatLine(const Counts& counts)
{
    return "host: stats handles=" + std::to_string(counts.handles) + " gdi=" + std::to_string(counts.gdiObjects) +
           " user=" + std::to_string(counts.userObjects) + " private=" + std::to_string(counts.privateBytes) + "\n";
}

bool ParseLine(const std::string& line, Counts& counts)
{
    static const char kStart[] = "host: stats ";
    if (line.compare(0, sizeof(kStart) - 1, kStart) != 0) {
        return false;
    }
    const char* at = line.c_str() + sizeof(kStart) - 1;
    unsigned long long handles = 0, gdi = 0, user = 0, privateBytes = 0;
    // The four fields must appear in this order with one space between them. Each *at++ consumes
    // that space.
    if (!ReadField(at, "handles", handles) || *at++ != ' ' || !ReadField(at, "gdi", gdi) || *at++ != ' ' ||
        !ReadField(at, "user", user) || *at++ != ' ' || !ReadField(at, "private", privateBytes)) {
        return false;
    }
    // A whole line: nothing after the last number but its line end.
    if (!(*at == '\0' || std::strcmp(at, "\n") == 0 || std::strcmp(at, "\r\n") == 0 || std::strcmp(at, "\r") == 0)) {
        return false;
    }
    // The three counts are DWORDs, so larger values are rejected rather than truncated. Private
    // bytes keep all 64 bits.
    if (handles > MAXDWORD || gdi > MAXDWORD || user > MAXDWORD) {
        return false;
    }
    counts.handles = static_cast<DWORD>(handles);
    counts.gdiObjects = static_cast<DWORD>(gdi);
    counts.userObjects = static_cast<DWORD>(user);
    counts.privateBytes = privateBytes;
    return true;
}

} // namespace ProcessCounts
