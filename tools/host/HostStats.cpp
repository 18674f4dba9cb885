#include "HostStats.h"

#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace HostStats {

namespace {

// The system's handle table (SystemHandleInformation), for where GetProcessHandleCount
// answers 0 (Wine): the entries this process owns.
struct HandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};

DWORD HandlesFromSystemTable()
{
    using QueryFn = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        return 0;
    }
    constexpr ULONG kSystemHandleInformation = 16;
    std::string buffer(1 << 20, '\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        ULONG needed = 0;
        const NTSTATUS status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == 0) {
            const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
            const auto* entries = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
            const ULONG self = GetCurrentProcessId();
            DWORD mine = 0;
            for (ULONG i = 0; i < count; ++i) {
                mine += entries[i].ownerPid == self ? 1 : 0;
            }
            return mine;
        }
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
    }
    return 0;
}

void PrintStats()
{
    const HANDLE self = GetCurrentProcess();
    DWORD handles = 0;
    if (!GetProcessHandleCount(self, &handles) || handles == 0) {
        handles = HandlesFromSystemTable();
    }
    PROCESS_MEMORY_COUNTERS_EX memory{};
    GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof(memory));
    // Wine leaves PrivateUsage at 0; its commit charge is the closest it reports.
    const SIZE_T privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
    std::printf("host: stats handles=%lu gdi=%lu user=%lu private=%llu\n", handles,
                GetGuiResources(self, GR_GDIOBJECTS), GetGuiResources(self, GR_USEROBJECTS),
                static_cast<unsigned long long>(privateBytes));
}

} // namespace

bool StartAnswering()
{
    const std::wstring name = L"BasicDragHostStats-" + std::to_wstring(GetCurrentProcessId());
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    if (event == nullptr) {
        return false;
    }
    try {
        // Lives as long as the process; the event with it.
        std::thread([event] {
            while (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
                PrintStats();
            }
        }).detach();
    } catch (const std::system_error&) {
        CloseHandle(event);
        return false;
    }
    return true;
}

} // namespace HostStats
