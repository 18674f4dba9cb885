/*
 * Runs a program with its standard output and error on one pipe. A reader thread appends
 * everything read from the pipe to a string held in a Collected, which the object and the thread
 * share through a shared_ptr, so the thread may outlive the object. Start has to succeed before
 * Output, Exited, ExitCode and Wait report anything but empty text, false or ~0. Destruction kills
 * the process, then joins the reader if it finishes within three seconds and detaches it
 * otherwise.
 */
#include "ChildProcess.h"

#include <cstdio>

namespace E2e {

// Runs when the last owner, the object or the reader thread, lets go, so the read end is never
// closed under a running ReadFile.
ChildProcess::Collected::~Collected()
{
    if (readEnd) {
        CloseHandle(readEnd);
    }
}

ChildProcess::~ChildProcess()
{
    Kill();
    if (reader.joinable()) {
        // Gives the reader up to 3000 ms, checked every 10 ms, to see the pipe close.
        const ULONGLONG end = GetTickCount64() + 3000;
        while (!shared->done && GetTickCount64() < end) {
            Sleep(10);
        }
        if (shared->done) {
            reader.join();
        } else {
            // The detached thread keeps its own copy of `shared`, so its buffer stays valid.
            reader.detach();
        }
    }
    if (process) {
        CloseHandle(process);
    }
}

bool ChildProcess::Start(const std::wstring& commandLine)
{
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    HANDLE writeEnd = nullptr;
    // Both ends are made inheritable here; the next line takes inheritance back from the read end.
    if (!CreatePipe(&shared->readEnd, &writeEnd, &inherit, 0)) {
        return false;
    }
    // Only the write end goes to the child. If the child held the read end too, the pipe would
    // never report closed.
    SetHandleInformation(shared->readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    // Under load Wine now and then fails a process start outright; the program never ran,
    // so starting it again is safe.
    for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
        // CreateProcessW may write into the command-line buffer, so each attempt gets a writable
        // copy.
        std::wstring line = commandLine;
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
        if (!started) {
            std::fprintf(stderr, "child process start failed (error %lu), attempt %d\n", GetLastError(), attempt);
            Sleep(500);
        }
    }
    // Our copy of the write end is closed, also on failure. Once the child and anything it handed
    // the handle to close theirs, ReadFile fails and the reader ends.
    CloseHandle(writeEnd);
    if (!started) {
        return false;
    }
    CloseHandle(info.hThread);
    process = info.hProcess;
    id = info.dwProcessId;
    // Captures a copy of the shared_ptr, never `this`.
    reader = std::thread([shared = shared] {
        char buffer[4096];
        DWORD read = 0;
        // Stops on a read error or a zero-byte read, which is how the pipe reports that every
        // write end is closed.
        while (ReadFile(shared->readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->text.append(buffer, read);
        }
        shared->done = true;
    });
    return true;
}

std::string ChildProcess::Output() const
{
    std::lock_guard<std::mutex> guard(shared->lock);
    return shared->text;
}

bool ChildProcess::Exited() const
{
    return process != nullptr && WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

DWORD ChildProcess::ExitCode() const
{
    DWORD code = ~0u;
    if (process) {
        GetExitCodeProcess(process, &code);
    }
    return code;
}

void ChildProcess::Kill()
{
    if (process && !Exited()) {
        // Exit code 99 marks a kill. The wait of up to 5 s lets ExitCode and Exited see the end.
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
    }
}

DWORD ChildProcess::Wait(DWORD timeoutMs)
{
    if (!process) {
        return ~0u;
    }
    // On a timeout the process is killed and ~0 returned rather than its code.
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        Kill();
        return ~0u;
    }
    return ExitCode();
}

bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    // Checks `done` every 20 ms and gives up only once the deadline has passed with `done` still
    // false.
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    // If the name cannot be read, `path` stays empty, no separator is found and an empty folder is
    // returned.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    const size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

} // namespace E2e
