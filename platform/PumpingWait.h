#pragma once
// Waits for a thread that owns windows or lives in a single-threaded apartment. Other
// threads send it messages (a cross-thread SetWindowPos, a broadcast, the shell's own calls)
// and, in an STA, COM calls: a plain WaitForSingleObject would hold every one of them for
// as long as it waits. These waits answer sent messages and, in an STA, COM calls through
// COM's own modal loop; posted input stays queued, so nothing a user does can start a second
// drag from inside a drag loop. Callable on any thread; on a thread without windows they are
// plain waits that also answer sent messages.
#include <windows.h>

namespace PumpingWait {

// Waits up to `timeoutMs` for `handle`. WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitFor(HANDLE handle, DWORD timeoutMs);

// Lets `milliseconds` pass the same way.
void Sleep(DWORD milliseconds);

} // namespace PumpingWait
