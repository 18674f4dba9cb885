#pragma once
// On request, the host prints what it holds, measured from inside (under Wine the counts a
// sampler reads from another process come back as zeros): kernel handles, GDI and USER
// objects and private bytes. A soak sets the named event "BasicDragHostStats-<pid>" and
// reads the line "host: stats handles=N gdi=N user=N private=N".
namespace HostStats {

// Starts the detached thread that answers the event; false when it cannot be created.
bool StartAnswering();

} // namespace HostStats
