/*
 * Starts a program under the desktop shell's user token. DupExplorerToken borrows that token by
 * finding the taskbar window's process and duplicating its token as a primary token.
 * SrvOpenProcessAsUser starts the program with it through CreateProcessAsUser, and
 * CreateUserProcess falls back to CreateProcessNormalEx only for two privilege errors. Process
 * creation goes through the seam from GetProcessSeam. Each start records the failing step's error
 * in a LastErrorKeeper, which puts it back after cleanup has run.
 */
#include "platform/UserProcess.h"

#include "platform/Log.h"
#include "platform/Scoped.h"

#include <userenv.h>

#include <cwchar>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace QXPROCESS {
namespace {

// Sizes in characters with the terminating zero included: a 259-character command line fits the
// first, a 260-character one does not.
constexpr size_t AsUserCommandChars = 260;
constexpr size_t WithTokenCommandChars = 512;

// Owns the two handles a successful start hands back.
struct StartedProcess {
    PROCESS_INFORMATION info{};
    // Closing goes through two temporary owners, so the null members left by a failed start are
    // skipped.
    ~StartedProcess()
    {
        const UniqueHandle thread(info.hThread);
        const UniqueHandle process(info.hProcess);
    }
};

// Cleanup (CloseHandle, FreeLibrary, ...) may overwrite the thread's last error; callers
// read the error of the step that failed, so it is put back on the way out.
class LastErrorKeeper {
public:
    void Keep(DWORD error) { kept = error; }
    // Sets the kept error unconditionally, so a keeper that was never given one leaves 0
    // (ERROR_SUCCESS).
    ~LastErrorKeeper() { ::SetLastError(kept); }

private:
    DWORD kept = 0;
};

// A zeroed writable copy of `commandLine` in a buffer of `capacity` characters; false when
// it does not fit with its terminating zero.
bool CopyCommandLine(const wchar_t* commandLine, size_t capacity, std::vector<wchar_t>& buffer)
{
    // The buffer is always capacity long and zeroed, since the callee may write into the command
    // line it is given.
    buffer.assign(capacity, L'\0');
    if (commandLine == nullptr) {
        return true;
    }
    // With _TRUNCATE an overlong line is cut and reported as non-zero instead of calling the
    // invalid-parameter handler; the length test rejects it as well.
    return wcsncpy_s(buffer.data(), buffer.size(), commandLine, _TRUNCATE) == 0 &&
           std::wcslen(commandLine) < capacity;
}

bool IsVistaOrLater()
{
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 0;
    version.wServicePackMajor = 0;
    ULONGLONG mask = 0;
    mask = ::VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = ::VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = ::VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    // True on version 6.0 or later with any service pack, by a greater-or-equal test on the major,
    // minor and service-pack fields.
    return ::VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) !=
           FALSE;
}

bool StartWithShellToken(const ProcessSeam& seam, const wchar_t* applicationPath, const wchar_t* commandLine,
                         LastErrorKeeper& lastError)
{
    // The start runs under a duplicate of the shell's token, not this process's token; the
    // duplicate is closed when this function returns.
    UniqueHandle token(DupExplorerToken());
    if (!token) {
        lastError.Keep(::GetLastError());
        return false;
    }

    wchar_t systemDirectory[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(systemDirectory, MAX_PATH);
    // A return of MAX_PATH or more is the size the path would need, so a path that did not fit is
    // refused.
    if (length == 0 || length >= MAX_PATH) {
        lastError.Keep(::GetLastError());
        return false;
    }
    std::wstring libraryPath(systemDirectory, length);
    libraryPath += L"\\ADVAPI32.dll";
    // Loaded by full path from the system directory instead of by bare name through the search
    // order; it stays loaded until return, after the start.
    UniqueLibrary library(::LoadLibraryW(libraryPath.c_str()));
    if (!library) {
        lastError.Keep(::GetLastError());
        return false;
    }
    // Two steps through the generic function type: FARPROC does not match the real signature.
    auto function = reinterpret_cast<CreateProcessWithTokenFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(library.Get(), "CreateProcessWithTokenW")));
    if (function == nullptr) {
        lastError.Keep(::GetLastError());
        return false;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;

    std::vector<wchar_t> buffer;
    if (!CopyCommandLine(commandLine, WithTokenCommandChars, buffer)) {
        lastError.Keep(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }

    StartedProcess started;
    // A null command line is passed as null rather than as the empty buffer, so the application
    // path alone is run.
    const BOOL created = seam.createProcessWithToken(function, token.Get(), LOGON_WITH_PROFILE, applicationPath,
                                                     commandLine ? buffer.data() : nullptr, NORMAL_PRIORITY_CLASS,
                                                     &startup, &started.info);
    // Only recorded here; the caller's keeper writes it back after started, buffer, library and
    // token have been closed.
    lastError.Keep(created ? ERROR_SUCCESS : ::GetLastError());
    return created != FALSE;
}

} // namespace

HANDLE DupExplorerToken()
{
    constexpr const char* Function = "QXPROCESS::DupExplorerToken";
    // The shell's taskbar window identifies the process whose token is borrowed; with no such
    // window there is no token.
    HWND tray = ::FindWindowW(L"Shell_TrayWnd", nullptr);
    if (tray == nullptr) {
        // Read before logging, which may change the last error, and set again just before
        // returning.
        const DWORD error = ::GetLastError();
        ModuleLog::WritePlain(ModuleLog::Error, Function, "FindWindow Failed: ", error);
        ::SetLastError(error);
        return nullptr;
    }
    DWORD processId = 0;
    ::GetWindowThreadProcessId(tray, &processId);
    if (processId == 0) {
        const DWORD error = ::GetLastError();
        ModuleLog::WritePlain(ModuleLog::Error, Function, "GetWindowThreadProcessId Failed: ", error);
        ::SetLastError(error);
        return nullptr;
    }
    // PROCESS_QUERY_INFORMATION is the access OpenProcessToken needs on the process.
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (!process) {
        const DWORD error = ::GetLastError();
        ModuleLog::WritePlain(ModuleLog::Error, Function, "OpenProcess Failed: ", error);
        ::SetLastError(error);
        return nullptr;
    }
    HANDLE rawToken = nullptr;
    const BOOL opened = ::OpenProcessToken(process.Get(), TOKEN_DUPLICATE, &rawToken);
    // Read at once, because closing the process handle at the next step may overwrite it.
    const DWORD openError = ::GetLastError();
    UniqueHandle token(opened ? rawToken : nullptr);
    // The process handle is closed as soon as the token is open, or has failed to open.
    process.Reset();
    if (!opened) {
        ModuleLog::WritePlain(ModuleLog::Error, Function, "OpenProcessToken Failed: ", openError);
        ::SetLastError(openError);
        return nullptr;
    }
    HANDLE duplicate = nullptr;
    // A primary token with full access, as CreateProcessAsUser and CreateProcessWithTokenW need;
    // the caller owns and closes the returned handle.
    const BOOL duplicated =
        ::DuplicateTokenEx(token.Get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &duplicate);
    const DWORD duplicateError = ::GetLastError();
    token.Reset();
    if (!duplicated) {
        ModuleLog::WritePlain(ModuleLog::Error, Function, "DuplicateTokenEx Failed: ", duplicateError);
        ::SetLastError(duplicateError);
        return nullptr;
    }
    return duplicate;
}

bool SrvOpenProcessAsUser(const wchar_t* applicationPath, const wchar_t* commandLine)
{
    if (applicationPath == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Declared before the token, environment and process handles, so its destructor restores the
    // error after all of them are closed.
    LastErrorKeeper lastError;
    const auto seam = GetProcessSeam();

    // Without a shell token the call below fails on its own, as it should.
    UniqueHandle token(DupExplorerToken());
    void* rawEnvironment = nullptr;
    // When no environment block is made, null is passed and the flags below leave out
    // CREATE_UNICODE_ENVIRONMENT.
    UniqueEnvironmentBlock environment(::CreateEnvironmentBlock(&rawEnvironment, token.Get(), FALSE) ? rawEnvironment
                                                                                                  : nullptr);

    std::vector<wchar_t> buffer;
    if (!CopyCommandLine(commandLine, AsUserCommandChars, buffer)) {
        lastError.Keep(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    // A writable array, because lpDesktop is not const; winsta0\default is the interactive window
    // station's default desktop.
    wchar_t desktop[] = L"winsta0\\default";
    startup.lpDesktop = desktop;

    // The working directory is the application's folder: C:\Tools\app.exe gives C:\Tools.
    std::wstring directory(applicationPath);
    const size_t lastSlash = directory.find_last_of(L'\\');
    if (lastSlash != std::wstring::npos) {
        directory.resize(lastSlash);
    }

    DWORD flags = CREATE_PRESERVE_CODE_AUTHZ_LEVEL;
    if (environment) {
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }

    StartedProcess started;
    const BOOL created = seam->createProcessAsUser(token.Get(), applicationPath,
                                                   commandLine ? buffer.data() : nullptr, flags, environment.Get(),
                                                   directory.c_str(), &startup, &started.info);
    lastError.Keep(created ? ERROR_SUCCESS : ::GetLastError());
    return created != FALSE;
}

bool CreateProcessNormalEx(const wchar_t* applicationPath, const wchar_t* commandLine)
{
    const auto seam = GetProcessSeam();
    // Only an elevated process on version 6 or later switches to the shell's token; otherwise
    // ShellExecute starts the program under this process's own token.
    if (IsVistaOrLater() && seam->isRunAsAdmin()) {
        LastErrorKeeper lastError;
        // Reports the start's own outcome, so a failed elevated start is logged by the caller.
        return StartWithShellToken(*seam, applicationPath, commandLine, lastError);
    }
    const HINSTANCE result = seam->shellExecute(applicationPath, commandLine);
    // ShellExecute reports success as a value above 32; lower values are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool IsRunAsAdmin()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID rawSid = nullptr;
    // The BUILTIN Administrators SID: NT authority, builtin domain, admins alias.
    if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                    0, 0, 0, &rawSid)) {
        return false;
    }
    UniqueSid administrators(rawSid);
    BOOL member = FALSE;
    // A null token checks the calling thread's effective token, and only an enabled group counts,
    // so a filtered non-elevated token gives false.
    if (!::CheckTokenMembership(nullptr, administrators.Get(), &member)) {
        return false;
    }
    return member != FALSE;
}

bool CreateUserProcess(const wchar_t* applicationPath, const wchar_t* commandLine)
{
    constexpr const char* Function = "QXPROCESS::CreateUserProcess";
    if (SrvOpenProcessAsUser(applicationPath, commandLine)) {
        return true;
    }
    // Read before logging, which may overwrite it.
    const DWORD error = ::GetLastError();
    ModuleLog::WritePlain(ModuleLog::Error, Function, "SrvOpenProcessAsUser failed, code=", error);
    // Only these two privilege errors lead to a retry through CreateProcessNormalEx; any other
    // failure is final.
    if (error != ERROR_PRIVILEGE_NOT_HELD && error != ERROR_BAD_IMPERSONATION_LEVEL) {
        ModuleLog::WritePlain(ModuleLog::Info, Function, "no the right err, do not retry.");
        return false;
    }
    ModuleLog::WritePlain(ModuleLog::Info, Function, "create process with token.");
    if (CreateProcessNormalEx(applicationPath, commandLine)) {
        return true;
    }
    ModuleLog::WritePlain(ModuleLog::Error, Function, "CreateProcessNormalEx failed, code=", ::GetLastError());
    return false;
}

} // namespace QXPROCESS
