#pragma once
// Where synthesised input may be injected. Windows drops input injected into a process of
// higher integrity without a word (UIPI), and GetAsyncKeyState answers 0 across it; the host
// then injects it for us. A level that cannot be read counts as out of reach.
#include <windows.h>

#include <string>

struct IntegrityLevel {
    bool known = false;
    // The mandatory label's RID: SECURITY_MANDATORY_LOW_RID ... SECURITY_MANDATORY_SYSTEM_RID.
    DWORD rid = 0;

    static IntegrityLevel Of(DWORD value) { return IntegrityLevel{true, value}; }
    static IntegrityLevel Unknown() { return IntegrityLevel{}; }
};

enum class InputRoute { Local, Host };

// Local only when both levels are known and the target's is not above ours.
InputRoute RouteInput(IntegrityLevel own, IntegrityLevel target);

// The level of a process token; Unknown() when it cannot be read.
IntegrityLevel TokenIntegrity(HANDLE token);
// The level of the process that owns `window`; Unknown() when it cannot be read.
IntegrityLevel WindowProcessIntegrity(HWND window);
// The window that receives mouse input now: the capture window of the foreground thread,
// else its active window, else the foreground window itself, else the window under the pointer.
HWND InputTargetWindow();

// "Low", "Medium", "High", "System" or the RID in hex, for the log.
std::string IntegrityName(IntegrityLevel level);
