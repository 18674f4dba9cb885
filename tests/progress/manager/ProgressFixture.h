#pragma once
// A service whose posts travel over a private hub to a stand-in progress program (an IPC
// client registered as the progress program's module), a recording process starter, a
// program folder of the test's own, and helpers for windows, files and handles.
#include "support/FakeTransferEngine.h"

#include "IPCMessageClient.h"
#include "../suite/ipc/IpcHub.h"
#include "platform/UserProcess.h"
#include "service/DragDropService.h"
#include "shell/DragDropWindow.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct Received {
    int32_t msgId;
    std::string body;
    bool flag;
};

// What the recording starter was asked to start.
struct StartLog {
    std::mutex lock;
    std::vector<std::pair<std::wstring, std::wstring>> starts; // executable, command line
    std::vector<std::pair<std::wstring, std::wstring>> Snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return starts;
    }
};

// A hidden top-level window of the progress program's class with the given title.
class ProgressWindow {
public:
    explicit ProgressWindow(const wchar_t* title);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;
    HWND Get() const { return window; }

private:
    HWND window = nullptr;
};

class ProgressFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the recording starter with the real one (programs really start).
    void UseRealStarts();

    // Waits until `count` messages have arrived or `timeoutMs` passed; returns what arrived.
    std::vector<Received> WaitReceived(size_t count, DWORD timeoutMs);
    std::vector<Received> ReceivedNow();

    // A fixture program copied into the test's program folder as DragFileProgress.exe;
    // `variant` names a folder of bin/progress-fixtures.
    void InstallProgram(const wchar_t* variant);
    // Waits for a started program's note; returns its command line (empty if none came).
    std::string WaitStartNote(DWORD timeoutMs);
    // Ends every program this test started from its folder.
    void EndStartedPrograms();

    std::wstring folder;
    std::shared_ptr<StartLog> startLog;
    std::shared_ptr<DragDropService> service;

private:
    std::unique_ptr<IpcHub> hub;
    std::unique_ptr<IPCMessageClient> program;
    std::unique_ptr<IPCMessageClient> module;
    std::shared_ptr<EngineLog> engineLog;
    DragDropWindow dropWindow;
    HWND tray = nullptr;
    std::mutex lock;
    std::vector<Received> received;
};

// The folder of the running test program, with a trailing backslash.
std::wstring TestProgramFolder();
// A fresh empty folder under the temporary folder.
std::wstring MakeTempFolder(const wchar_t* prefix);
void RemoveFolder(const std::wstring& folder);
// Polls `done` every 20 ms until it holds or the time runs out.
bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs);
