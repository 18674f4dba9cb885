#pragma once
// Starts a program in the logged-on user's session with the user's rights, even when the
// host runs under another account, in another session or elevated: first as the user of
// the shell (the taskbar's owner), then with that token from an elevated host, then through
// an ordinary shell start.
//
// Threads: the operations keep no state and may be called from any thread.
#include <windows.h>

#include <functional>
#include <memory>

namespace QXPROCESS {

// Starts `applicationPath` with `commandLine` (may be null); true if a start was made.
bool CreateUserProcess(const wchar_t* applicationPath, const wchar_t* commandLine);

// A primary token of the shell's user, or null. The caller closes it.
HANDLE DupExplorerToken();

// Start as the shell's user (needs the privilege to assign a primary token).
bool SrvOpenProcessAsUser(const wchar_t* applicationPath, const wchar_t* commandLine);

// Start with the shell's token from an elevated host, otherwise a shell start.
bool CreateProcessNormalEx(const wchar_t* applicationPath, const wchar_t* commandLine);

// Whether the current token is a member of the built-in Administrators group.
bool IsRunAsAdmin();

using CreateProcessWithTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR,
                                                LPSTARTUPINFOW, LPPROCESS_INFORMATION);

// The system calls whose outcome a test must be able to choose. Each one leaves its
// failure in the thread's last error, as the real call does.
struct ProcessSeam {
    // CreateProcessAsUserW without process/thread attributes and without inherited handles.
    std::function<BOOL(HANDLE token, LPCWSTR applicationPath, LPWSTR commandLine, DWORD flags,
                       LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startup,
                       PROCESS_INFORMATION* info)>
        createProcessAsUser;
    // Whether this host is elevated.
    std::function<bool()> isRunAsAdmin;
    // The elevated start: calls `function` (CreateProcessWithTokenW loaded at run time)
    // without environment or working directory.
    std::function<BOOL(CreateProcessWithTokenFn function, HANDLE token, DWORD logonFlags,
                       LPCWSTR applicationPath, LPWSTR commandLine, DWORD flags, STARTUPINFOW* startup,
                       PROCESS_INFORMATION* info)>
        createProcessWithToken;
    // ShellExecuteW(no window, "open", path, parameters, no directory, shown normally).
    std::function<HINSTANCE(LPCWSTR applicationPath, LPCWSTR parameters)> shellExecute;
};

// The seam in use: the Win32 one unless a test installed another. Safe from any thread.
std::shared_ptr<const ProcessSeam> GetProcessSeam();
// Installs `seam`; null restores the Win32 one. Members left empty fall back to Win32.
void InstallProcessSeam(std::shared_ptr<const ProcessSeam> seam);

} // namespace QXPROCESS
