#pragma once
// What a host process holds: kernel handles, GDI and USER objects, threads, private bytes.
// Read from outside through the process handle, so the host needs nothing of its own.
#include <windows.h>

#include <cstdint>

namespace Soak {

struct HostSample {
    DWORD handles = 0;
    DWORD gdiObjects = 0;
    DWORD userObjects = 0;
    DWORD threads = 0;
    // Top-level and child windows of the process: a USER-object count that Wine reports
    // even where GetGuiResources does not.
    DWORD windows = 0;
    uint64_t privateBytes = 0;
    bool ok = false;
};

HostSample SampleHost(HANDLE process, DWORD processId);

} // namespace Soak
