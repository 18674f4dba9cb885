/*
 * Runs the benchmark's peer as a child copy of the same executable and measures each side's CPU
 * time apart. PeerProcess::Start relaunches this executable with --peer and the given arguments.
 * In the child, wmain hands those to RunPeerChild, which connects to the engine's port, sends or
 * receives, and writes its CPU seconds and connect timestamp to a file named after the executable
 * plus ".peer-cpu". Finish waits for the child, reads and deletes that file, and returns the
 * child's exit code as the transfer result. Start must precede Finish, and the destructor
 * terminates a child that Finish did not collect.
 */
#include "PeerProcess.h"

#include "BenchSecrets.h"
#include "TransferPeer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace TransferModule;

namespace {

// FILETIME counts 100-nanosecond ticks in two 32-bit halves, so the joined 64-bit value divided by
// 1e7 gives seconds: 25,000,000 ticks give 2.5 s.
double FileTimeSeconds(const FILETIME& t)
{
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<double>(v.QuadPart) / 1e7;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        // Directory entries, "." and ".." among them, are skipped, so subfolders are never sent.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(folder + L"\\" + data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Sorting makes the send order follow the names, e.g. f00000.dat before f00001.dat, whatever
    // order the directory listing gives.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

double ProcessCpuSeconds(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    // Returns 0 when the times cannot be read, so a failed query counts as no CPU time.
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

double ThreadCpuSeconds(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
    return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

bool IsPeerChild(int argc, wchar_t** argv)
{
    return argc > 1 && wcscmp(argv[1], L"--peer") == 0;
}

int RunPeerChild(int argc, wchar_t** argv)
{
    // Exit code 2 means too few arguments; receive needs argv[4] as the folder, while send needs
    // the block size there and the folder in argv[5].
    if (argc < 5) return 2;
    const bool send = wcscmp(argv[2], L"send") == 0;
    const auto port = static_cast<uint16_t>(_wtoi(argv[3]));
    TransferPeer peer;
    // From the connect on, as the engine's side is measured: not the start of a process.
    const double cpuAtConnect = ProcessCpuSeconds(GetCurrentProcess());
    LARGE_INTEGER connectAt;
    QueryPerformanceCounter(&connectAt);
    // Any nonzero connect error becomes the exit code directly, and no CPU file is written, so
    // Finish reports connectAt as 0.
    uint32_t error = peer.ConnectSocket(L"127.0.0.1", port, BenchSecrets());
    if (error) return static_cast<int>(error);
    if (send) {
        if (argc < 6) return 2;
        error = peer.SendFiles(FilesIn(argv[5]), static_cast<uint32_t>(_wtoi(argv[4])));
    } else {
        error = peer.ReceiveInto(argv[4]);
    }
    // GetProcessTimes of another process is not reliable under Wine: report our own.
    wchar_t cpuFile[MAX_PATH + 16];
    // The parent runs the same executable, so both sides derive the same file name without passing
    // it on the command line.
    GetModuleFileNameW(nullptr, cpuFile, MAX_PATH);
    wcscat_s(cpuFile, L".peer-cpu");
    if (FILE* f = _wfopen(cpuFile, L"w")) {
        // The line holds the CPU seconds since the connect, then the raw performance counter at
        // the connect, which Finish parses in that order.
        fprintf(f, "%.6f %lld\n", ProcessCpuSeconds(GetCurrentProcess()) - cpuAtConnect,
                static_cast<long long>(connectAt.QuadPart));
        fclose(f);
    }
    return static_cast<int>(error);
}

PeerProcess::~PeerProcess()
{
    // A still-running child that Finish never collected is killed so it does not outlive the
    // benchmark.
    if (info.hProcess) {
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
}

bool PeerProcess::Start(const std::wstring& arguments)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path is quoted so a folder with spaces stays one argument; "--peer" first is what
    // IsPeerChild looks for.
    std::wstring line = L"\"" + std::wstring(self) + L"\" --peer " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info) != 0;
}

uint32_t PeerProcess::Finish(double* cpuSeconds, int64_t* connectAt)
{
    *cpuSeconds = 0;
    *connectAt = 0;
    // With no child started there is nothing to wait for, and 1 is returned as the error.
    if (!info.hProcess) return 1;
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    wchar_t cpuFile[MAX_PATH + 16];
    GetModuleFileNameW(nullptr, cpuFile, MAX_PATH);
    wcscat_s(cpuFile, L".peer-cpu");
    if (FILE* f = _wfopen(cpuFile, L"r")) {
        long long at = 0;
        // A file that does not parse into both values leaves cpuSeconds at 0, but whatever
        // timestamp was read is still returned.
        if (fscanf(f, "%lf %lld", cpuSeconds, &at) != 2) *cpuSeconds = 0;
        *connectAt = at;
        fclose(f);
    }
    DeleteFileW(cpuFile);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // Clearing the handles stops the destructor from terminating or closing them a second time.
    info = {};
    return code;
}
