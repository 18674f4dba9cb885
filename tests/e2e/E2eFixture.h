#pragma once
// End to end, PC to peer: a hub on the suite's pipe and a controller on this (UI) thread
// with the real transfer engine, the peer emulator in its own process playing the host
// and the peer, and an ordinary OLE drag started on another thread and steered by injected
// mouse input onto the module's drop window.
#include "BasicDragController.h"
#include "suite/ipc/IpcHub.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DragSource.h"

namespace E2e {

// Pumps this thread's messages until `done` holds or the time runs out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

// A child process whose standard output is collected.
class ChildProcess {
public:
    ~ChildProcess();
    bool Start(const std::wstring& commandLine);
    std::string Output() const;
    bool Exited() const;
    DWORD ExitCode() const;
    void Kill();

private:
    HANDLE process = nullptr;
    HANDLE readEnd = nullptr;
    std::thread reader;
    mutable std::mutex lock;
    std::string output;
};

class PcToPeerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the emulator with these arguments (pipe and timeouts added) and waits for it
    // to be connected; then the controller of this kind.
    void StartPeerAndModule(bool pad, const std::wstring& emulatorArgs);
    // Waits, pumping, for a line part in the emulator's output.
    bool WaitEmulatorSays(const std::string& part, DWORD timeoutMs = 10000);
    // Waits, pumping, for the emulator to end; its exit code (or ~0 on timeout).
    DWORD WaitEmulatorExit(DWORD timeoutMs = 20000);
    std::string EmulatorOutput() const { return emulator.Output(); }

    // Runs the drag of `data` from a source window onto the drop window and waits for it
    // to end; pumps this thread all along, since the drop target lives on it.
    Fixture::DragResult DragOntoDropWindow(IDataObject* data);

    // Visible result dialogs of this process.
    int VisibleDialogCount() const;
    // Waits, pumping, until the module log written since SetUp holds `part`.
    bool WaitLog(const std::string& part, DWORD timeoutMs = 5000);
    std::string NewLog() const;

    // Test data.
    std::wstring WriteFile(const std::wstring& name, const std::string& bytes);
    std::wstring MakeFolder(const std::wstring& name);
    static std::string ReadWholeFile(const std::wstring& path, bool* ok = nullptr);
    static std::string PatternBytes(size_t size, unsigned seed);
    std::vector<std::wstring> ReceivedNames() const;

    std::wstring sourceDir;
    std::wstring receiveDir;

private:
    std::unique_ptr<IpcHub> hub;
    std::unique_ptr<Ordo::Exp::BasicDragController> controller;
    ChildProcess emulator;
    std::wstring root;
    std::wstring logPath;
    uint64_t logStart = 0;
};

} // namespace E2e
