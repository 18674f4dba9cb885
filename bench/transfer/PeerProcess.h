#pragma once
// The engine's peer in a process of its own, so that each side's CPU time is its own.
//   bench_transfer --peer send <port> <block> <folder>      sends every file of folder
//   bench_transfer --peer receive <port> <folder>           receives into folder
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

bool IsPeerChild(int argc, wchar_t** argv);
int RunPeerChild(int argc, wchar_t** argv);

double ProcessCpuSeconds(HANDLE process);
double ThreadCpuSeconds(HANDLE thread);

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Start(const std::wstring& arguments);
    // Waits for the peer; its exit code is its transfer result. *connectAt: the performance
    // counter when the peer began to connect (0 if it did not say).
    uint32_t Finish(double* cpuSeconds, int64_t* connectAt);

private:
    PROCESS_INFORMATION info{};
};
