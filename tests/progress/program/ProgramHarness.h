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
// the program sends them and feeding it, each from its own client as the module does.
class ModuleSide {
public:
    explicit ModuleSide(const std::wstring& pipe);
    ~ModuleSide();
    bool WaitConnected();
    // A post to TARGET_PROGRESS from that instance; an empty body goes as no body.
    bool Post(int32_t module, int32_t msgId, const std::string& body);
    // How many times `msgId` reached `module`.
    size_t Count(int32_t module, int32_t msgId);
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
    // The program's top-level window of class FileDragDlgProgress (with this title when one
    // is given), or null after the limit. The first one found becomes Window().
    HWND WaitWindow(std::chrono::milliseconds limit = 10s, const wchar_t* title = nullptr);
    // The program's window with this title now, or null.
    HWND FindWindowTitled(const wchar_t* title) const;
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
    // Launches the program on the test's pipe and waits for its window and its ready;
    // `language` ("en", "zh-CN") chooses its strings, empty leaves the user's.
    void StartProgram(bool isPad, bool failMode = false, const std::wstring& language = L"");
    // Posts the messages in order from the served instance, then waits until the window
    // has taken them all.
    void Feed(const std::vector<std::pair<int32_t, std::string>>& messages);
    // Waits until the window reports at least `count` messages taken; the last report.
    static Report WaitHandled(HWND window, uint64_t count);

    std::wstring pipe;
    std::unique_ptr<IpcHub> hub;
    std::unique_ptr<ModuleSide> module;
    std::unique_ptr<ProgramProcess> program = std::make_unique<ProgramProcess>();
    int32_t servedModule = kTabletModule;
    uint64_t posted = 0;
};

// Whether the module's look-up of a progress window (FindWindowW by class and title) would
// take `window`. Asked of the window itself: other cases run their own programs side by
// side, so a desktop-wide FindWindowW may answer with another case's window.
bool FoundByClassAndTitle(HWND window, const wchar_t* title);

} // namespace progtest
