#pragma once
// Runs DragFileProgress.exe against a hub of the test's own (a private pipe name), plays
// the module instances it serves, and reads the window through its report message.
#include "IPCMessageClient.h"
#include "IpcHub.h"
#include "ProgressReport.h"
#include "ProgressWindowReader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace progtest {

using namespace std::chrono_literals;

constexpr int32_t kTabletModule = 0x0070;
constexpr int32_t kPhoneModule = 0x00E7;

struct Delivery {
    int32_t module = 0;
    int32_t msgId = 0;
    int32_t target = 0;
    int32_t source = 0;
    std::string body;
};

// The two module instances (tablet and phone), each a client of the hub, recording what
// the program sends them; the tablet's client also feeds the program.
class ModuleSide {
public:
    explicit ModuleSide(const std::wstring& pipe);
    ~ModuleSide();
    bool WaitConnected();
    // A post to TARGET_PROGRESS; an empty body goes as no body.
    bool Post(int32_t msgId, const std::string& body);
    bool WaitFor(int32_t module, int32_t msgId, std::chrono::milliseconds limit = 10s);
    std::vector<Delivery> Received();

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Delivery> items;
    std::unique_ptr<IPCMessageClient> tablet;
    std::unique_ptr<IPCMessageClient> phone;
};

class ProgramProcess {
public:
    ProgramProcess() = default;
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Starts DragFileProgress.exe from the test's folder with these arguments.
    bool Launch(const std::wstring& arguments);
    // The program's top-level window of class FileDragDlgProgress, or null after the limit.
    HWND WaitWindow(std::chrono::milliseconds limit = 10s);
    HWND Window() const { return window; }
    // What the window reports it shows; empty when it does not answer.
    Report Read();
    // Reads until `done` holds for a report or the limit passes; returns the last report.
    Report ReadUntil(const std::function<bool(const Report&)>& done, std::chrono::milliseconds limit = 10s);
    bool WaitExit(std::chrono::milliseconds limit);
    bool Running() const;
    DWORD ExitCode() const;
    // A press and a release at the centre of a control the window reports as shown.
    bool Click(const std::wstring& control);

private:
    HANDLE process = nullptr;
    DWORD processId = 0;
    HWND window = nullptr;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Launches the program on the test's pipe and waits for its window and its ready.
    void StartProgram(bool isPad, bool failMode = false);
    // Posts the messages in order, then waits until the window has taken them all.
    void Feed(const std::vector<std::pair<int32_t, std::string>>& messages);

    std::wstring pipe;
    std::unique_ptr<IpcHub> hub;
    std::unique_ptr<ModuleSide> module;
    std::unique_ptr<ProgramProcess> program = std::make_unique<ProgramProcess>();
    int32_t servedModule = kTabletModule;
    uint64_t posted = 0;
};

} // namespace progtest
