#pragma once
// What a host process holds: kernel handles, GDI and USER objects and private bytes as the
// host reports them itself (host.exe --stats; under Wine these read from another process
// come back as zeros), and its threads and windows counted from here.
#include "ChildProcess.h"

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

HostSample SampleHost(const E2e::ChildProcess& host);

} // namespace Soak
