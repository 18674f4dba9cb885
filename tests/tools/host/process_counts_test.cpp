// The counts a host reports about itself: they must follow what the process really opens
// and commits, and the stats line must read back as written.
#include "ProcessCounts.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Lets OwnedHandle close an event when the vector drops it.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// A system handle table as NtQuerySystemInformation lays it out: a count, then entries.
std::vector<unsigned char> Table(ULONG declared, const std::vector<DWORD>& owners)
{
    const size_t entry = ProcessCounts::SystemTableEntrySize();
    // The count sits at the start of a pointer-sized header, so on 64-bit the four bytes after it
    // stay zero and entries begin at offset 8.
    std::vector<unsigned char> table(sizeof(ULONG_PTR) + owners.size() * entry);
    std::memcpy(table.data(), &declared, sizeof(declared));
    for (size_t i = 0; i < owners.size(); ++i) {
        ProcessCounts::WriteSystemTableEntry(table.data() + sizeof(ULONG_PTR) + i * entry, owners[i]);
    }
    return table;
}

} // namespace

TEST(ProcessCounts, SystemTableCountsOnlyTheOwnersEntriesAndStaysInsideTheBuffer)
{
    struct Case {
        const char* name;
        ULONG declared;
        std::vector<DWORD> owners;
        DWORD expected;
    };
    // Owner 7 is the process asked about. "count below the entries" reads only the first two of
    // three 7s, giving 2. "count above the entries" claims a million entries, but the buffer holds
    // two, so only those are read and one matches.
    const Case cases[] = {
        {"mixed owners", 5, {7, 9, 7, 7, 11}, 3},
        {"none of ours", 2, {9, 11}, 0},
        {"count below the entries", 2, {7, 7, 7}, 2},
        // A table cut short must not be read past its end.
        {"count above the entries", 1000000, {7, 9}, 1},
        {"empty", 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> table = Table(c.declared, c.owners);
        EXPECT_EQ(ProcessCounts::HandlesInSystemTable(table.data(), table.size(), 7), c.expected);
    }
    EXPECT_EQ(ProcessCounts::HandlesInSystemTable(nullptr, 0, 7), 0u);
    const ULONG shortCount = 3;
    // A buffer holding the count but no whole entry yields 0, whatever the count says.
    EXPECT_EQ(ProcessCounts::HandlesInSystemTable(&shortCount, sizeof(shortCount), 7), 0u);
}

TEST(ProcessCounts, HandlesFollowWhatTheProcessOpensAndCloses)
{
    constexpr DWORD kOpened = 64;
    const ProcessCounts::Counts before = ProcessCounts::ReadOwn();
    ASSERT_GT(before.handles, 0u);
    std::vector<OwnedHandle> events;
    for (DWORD i = 0; i < kOpened; ++i) {
        // Each unnamed event is one new handle, closed when events is cleared.
        events.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_NE(events.back(), nullptr);
    }
    const ProcessCounts::Counts opened = ProcessCounts::ReadOwn();
    events.clear();
    const ProcessCounts::Counts closed = ProcessCounts::ReadOwn();
    // Other threads of the test runner may open or close a few of their own meanwhile.
    EXPECT_GE(opened.handles, before.handles + kOpened - 4);
    EXPECT_LE(opened.handles, before.handles + kOpened + 4);
    EXPECT_LE(closed.handles, before.handles + 4);
}

TEST(ProcessCounts, PrivateBytesFollowWrittenMemory)
{
    // 32 MiB, far above the noise of other allocations.
    constexpr SIZE_T kCommitted = 32u << 20;
    const ProcessCounts::Counts before = ProcessCounts::ReadOwn();
    void* block = VirtualAlloc(nullptr, kCommitted, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(block, nullptr);
    // Written, so that it counts where the figure is memory in use rather than committed
    // (Wine's commit charge).
    std::memset(block, 0x5a, kCommitted);
    const ProcessCounts::Counts committed = ProcessCounts::ReadOwn();
    VirtualFree(block, 0, MEM_RELEASE);
    const ProcessCounts::Counts released = ProcessCounts::ReadOwn();
    // There is 1 MiB of slack: the reading after writing must be at least 31 MiB above the first,
    // and releasing must lower it by at least as much.
    EXPECT_GE(committed.privateBytes, before.privateBytes + kCommitted - (1u << 20));
    EXPECT_LE(released.privateBytes + kCommitted - (1u << 20), committed.privateBytes);
}

TEST(ProcessCounts, WindowObjectsFollowACreatedWindowWhereTheSystemCountsThem)
{
    const ProcessCounts::Counts before = ProcessCounts::ReadOwn();
    // The window adds a USER object and the brush adds a GDI object; both are read before either
    // is freed.
    HWND window = CreateWindowExW(0, L"STATIC", L"counted", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_NE(brush, nullptr);
    const ProcessCounts::Counts created = ProcessCounts::ReadOwn();
    DeleteObject(brush);
    DestroyWindow(window);
    // Skips only when both readings report no USER objects at all.
    if (before.userObjects == 0 && created.userObjects == 0) {
        GTEST_SKIP() << "this system reports no GDI or USER objects (Wine)";
    }
    EXPECT_GT(created.userObjects, before.userObjects);
    EXPECT_GT(created.gdiObjects, before.gdiObjects);
}

TEST(ProcessCounts, TheStatsLineReadsBackAsWritten)
{
    ProcessCounts::Counts written;
    written.handles = 412;
    written.gdiObjects = 31;
    written.userObjects = 17;
    // Above 2^32, so the line must carry the full 64-bit figure.
    written.privateBytes = 5000000123ull;
    const std::string line = ProcessCounts::FormatLine(written);
    EXPECT_EQ(line, "host: stats handles=412 gdi=31 user=17 private=5000000123\n");
    // The line is parsed as written, without its newline, and with CRLF.
    for (const std::string& form : {line, line.substr(0, line.size() - 1), line.substr(0, line.size() - 1) + "\r\n"}) {
        ProcessCounts::Counts read;
        ASSERT_TRUE(ProcessCounts::ParseLine(form, read)) << form;
        EXPECT_EQ(read.handles, 412u);
        EXPECT_EQ(read.gdiObjects, 31u);
        EXPECT_EQ(read.userObjects, 17u);
        EXPECT_EQ(read.privateBytes, 5000000123ull);
    }
}

TEST(ProcessCounts, AMalformedStatsLineIsNotAnAnswer)
{
    // Each is rejected: a missing field, an empty or negative value, a trailing word, handles one
    // past the 32-bit range, a doubled space, or another kind of host line.
    const char* const lines[] = {
        "",
        "host: stats handles=1 gdi=2 user=3",
        "host: stats handles=1 gdi=2 private=4",
        "host: stats handles= gdi=2 user=3 private=4",
        "host: stats handles=-1 gdi=2 user=3 private=4",
        "host: stats handles=1 gdi=2 user=3 private=4 extra",
        "host: stats handles=4294967296 gdi=2 user=3 private=4",
        "host: stats handles=1  gdi=2 user=3 private=4",
        "host: controller 112 (tablet) started",
    };
    for (const char* line : lines) {
        ProcessCounts::Counts read;
        // A sentinel shows that a failed parse leaves the output untouched.
        read.handles = 99;
        EXPECT_FALSE(ProcessCounts::ParseLine(line, read)) << line;
        EXPECT_EQ(read.handles, 99u) << line;
    }
}
