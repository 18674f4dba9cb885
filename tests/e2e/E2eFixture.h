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

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DragSource.h"

namespace E2e {

// Pumps this thread's messages until `done` holds or the time runs out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

class PcToPeerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the emulator with these arguments (pipe and timeouts added) and waits for it
    // to be connected; then the controller of this kind.
    void StartPeerAndModule(bool pad, const std::wstring& emulatorArgs);
    // The two halves: a fresh emulator process (an earlier one is killed first), and the
    // controller of this kind on this thread.
    void StartPeer(bool pad, const std::wstring& emulatorArgs);
    void StartModule(bool pad);
    // Ends the emulator as a crash would: no goodbye on the pipe or the transfer connection.
    void KillEmulator();

    // The hub as a process of its own (set in a derived fixture's constructor), so that a
    // test can kill it and start another.
    bool hubAsProcess = false;
    bool StartHubProcess();
    void KillHubProcess();
    std::string HubOutput() const;
    // Waits, pumping, for a line part in the emulator's output.
    bool WaitEmulatorSays(const std::string& part, DWORD timeoutMs = 10000);
    // Waits, pumping, for the emulator to end; its exit code (or ~0 on timeout).
    DWORD WaitEmulatorExit(DWORD timeoutMs = 20000);
    std::string EmulatorOutput() const { return emulator ? emulator->Output() : std::string(); }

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
    std::unique_ptr<ChildProcess> emulator;
    std::unique_ptr<ChildProcess> hubProcess;
    std::wstring root;
    std::wstring logPath;
    uint64_t logStart = 0;
};

} // namespace E2e
