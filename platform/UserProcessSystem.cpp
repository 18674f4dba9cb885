/*
 * Keeps the one process-wide ProcessSeam that the start operations go through. GetProcessSeam
 * builds the Win32 seam on first use. InstallProcessSeam fills a test's seam with Win32 wrappers
 * for its empty members and then swaps it in. Both touch the shared pointer only under seamLock.
 * Each caller gets its own shared owner, so a seam that a caller is still using stays alive after
 * a swap.
 */
#include "platform/UserProcess.h"

#include <shellapi.h>

#include <mutex>

namespace QXPROCESS {
namespace {

std::mutex seamLock;
std::shared_ptr<const ProcessSeam> installedSeam;

BOOL Win32CreateProcessAsUser(HANDLE token, LPCWSTR applicationPath, LPWSTR commandLine, DWORD flags,
                              LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startup,
                              PROCESS_INFORMATION* info)
{
    return ::CreateProcessAsUserW(token, applicationPath, commandLine, nullptr, nullptr, FALSE, flags,
                                  environment, currentDirectory, startup, info);
}

BOOL Win32CreateProcessWithToken(CreateProcessWithTokenFn function, HANDLE token, DWORD logonFlags,
                                 LPCWSTR applicationPath, LPWSTR commandLine, DWORD flags,
                                 STARTUPINFOW* startup, PROCESS_INFORMATION* info)
{
    return function(token, logonFlags, applicationPath, commandLine, flags, nullptr, nullptr, startup, info);
}

HINSTANCE Win32ShellExecute(LPCWSTR applicationPath, LPCWSTR parameters)
{
    return ::ShellExecuteW(nullptr, L"open", applicationPath, parameters, nullptr, SW_SHOWNORMAL);
}

// Copies the given seam (an empty one for null) rather than changing it, then fills each empty
// member with its Win32 wrapper, so every member of the result can be called.
std::shared_ptr<const ProcessSeam> Complete(std::shared_ptr<const ProcessSeam> seam)
{
    auto full = std::make_shared<ProcessSeam>(seam ? *seam : ProcessSeam{});
    if (!full->createProcessAsUser) {
        full->createProcessAsUser = Win32CreateProcessAsUser;
    }
    if (!full->isRunAsAdmin) {
        full->isRunAsAdmin = IsRunAsAdmin;
    }
    if (!full->createProcessWithToken) {
        full->createProcessWithToken = Win32CreateProcessWithToken;
    }
    if (!full->shellExecute) {
        full->shellExecute = Win32ShellExecute;
    }
    return full;
}

} // namespace

std::shared_ptr<const ProcessSeam> GetProcessSeam()
{
    std::lock_guard<std::mutex> guard(seamLock);
    if (!installedSeam) {
        installedSeam = Complete(nullptr);
    }
    return installedSeam;
}

void InstallProcessSeam(std::shared_ptr<const ProcessSeam> seam)
{
    // Completed before the lock is taken, so the copying and filling never run under seamLock.
    auto next = Complete(std::move(seam));
    std::shared_ptr<const ProcessSeam> previous;
    {
        std::lock_guard<std::mutex> guard(seamLock);
        previous = std::move(installedSeam);
        installedSeam = std::move(next);
    }
    // `previous` goes away outside the lock.
}

} // namespace QXPROCESS
