#pragma once
// A child process whose standard output is collected, for the end-to-end tests and the
// soak: a host, the hub or a run of the peer emulator.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace E2e {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::wstring& commandLine);
    std::string Output() const;
    bool Says(const std::string& part) const { return Output().find(part) != std::string::npos; }
    bool Exited() const;
    DWORD ExitCode() const;
    // Waits without pumping for the end; the exit code, or ~0 on timeout (then it is killed).
    DWORD Wait(DWORD timeoutMs);
    void Kill();
    HANDLE Handle() const { return process; }
    DWORD Id() const { return id; }

private:
    // Shared with the reader thread, which is let go at destruction if the pipe stays open:
    // under Wine a killed program's output pipe can outlive it for a while (a helper
    // process it left still holds the write end).
    struct Collected {
        std::mutex lock;
        std::string text;
        HANDLE readEnd = nullptr;
        std::atomic<bool> done{false};
        ~Collected();
    };
    HANDLE process = nullptr;
    DWORD id = 0;
    std::shared_ptr<Collected> shared = std::make_shared<Collected>();
    std::thread reader;
};

// Sleeps in short steps until `done` holds or the time runs out (for threads that must not
// pump, and programs without a window of their own).
bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs);

// The folder of the running program, with a trailing separator (the tools are built there).
std::wstring ProgramFolder();

} // namespace E2e
