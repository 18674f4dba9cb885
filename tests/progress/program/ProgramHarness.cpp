/*
 * Drives DragFileProgress.exe under test. A per-run pipe name feeds a private hub and two hub
 * clients that play the tablet and phone module instances; they record each ready and cancel
 * delivery under a mutex and wake any waiter. A process wrapper launches the exe, finds its
 * FileDragDlgProgress window by process id and title, and polls the window's report. ProgramTest
 * joins these pieces: SetUp must run before StartProgram, which launches the exe and waits for the
 * window and its ready. Feed keeps a running post count to compare with the window's "handled"
 * total, and TearDown drops program, clients and hub in that order.
 */
#include "ProgramHarness.h"

#include "messages/MessageIds.h"

#include <atomic>
#include <thread>
#include <cstdio>

namespace progtest {

namespace {

// Process id, tick count and a process-wide atomic counter together give each name its own value:
// parallel test processes differ by id, and two calls in the same millisecond differ by counter
// suffix.
std::wstring UniquePipeName()
{
    static std::atomic<int> counter{0};
    return L"\\\\.\\pipe\\drag-progress-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
}

} // namespace

// ---- module side ----

ModuleSide::ModuleSide(const std::wstring& pipe)
{
    // The outer lambda fixes which client a callback belongs to, so one body of recording code
    // tags each Delivery with the module that received it.
    auto record = [this](int32_t module) {
        return [this, module](TagIPCMessageItem& item) {
            Delivery d;
            d.module = module;
            d.msgId = item.msgId;
            d.target = item.target;
            d.source = item.source;
            // The body is copied only for a non-null pointer with a positive length, so a missing
            // body and an empty one both leave d.body empty.
            if (item.body != nullptr && item.bodyLength > 0) {
                d.body.assign(item.body, static_cast<size_t>(item.bodyLength));
            }
            // The Delivery is built before locking; only the push and the wake-up of WaitFor run
            // under the mutex.
            std::lock_guard<std::mutex> guard(lock);
            items.push_back(std::move(d));
            changed.notify_all();
        };
    };
    // Both clients join the same private pipe as separate hub clients, one per module id.
    tablet = std::make_unique<IPCMessageClient>(kTabletModule, false, false, pipe);
    phone = std::make_unique<IPCMessageClient>(kPhoneModule, false, false, pipe);
    // Only READY and CANCEL get callbacks, so Count and WaitFor for any other id stay at zero or
    // false.
    for (int32_t id : {Msg::MSG_PROGRESS_READY, Msg::MSG_PROGRESS_CANCEL}) {
        tablet->RegisterMessageCallback(id, record(kTabletModule));
        phone->RegisterMessageCallback(id, record(kPhoneModule));
    }
}

// The tablet client is closed before the phone client, and both before the recorded items, the
// condition variable and the mutex their callbacks use.
ModuleSide::~ModuleSide()
{
    tablet.reset();
    phone.reset();
}

bool ModuleSide::WaitConnected()
{
    // This short-circuits, so the phone wait starts only after the tablet connects; the worst case
    // is about 20 s.
    return tablet->WaitConnected(10000) && phone->WaitConnected(10000);
}

bool ModuleSide::Post(int32_t module, int32_t msgId, const std::string& body)
{
    TagIPCMessageItem item;
    item.target = Msg::TARGET_PROGRESS;
    item.msgId = msgId;
    // An empty body is posted as a null pointer with length 0 rather than a pointer to an empty
    // buffer.
    item.body = body.empty() ? nullptr : body.data();
    item.bodyLength = static_cast<int32_t>(body.size());
    // Any module value other than kPhoneModule posts from the tablet client.
    return (module == kPhoneModule ? phone : tablet)->PostIPCMessage(item);
}

size_t ModuleSide::Count(int32_t module, int32_t msgId)
{
    std::lock_guard<std::mutex> guard(lock);
    size_t count = 0;
    for (const Delivery& d : items) {
        count += d.module == module && d.msgId == msgId ? 1 : 0;
    }
    return count;
}

bool ModuleSide::WaitFor(int32_t module, int32_t msgId, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> guard(lock);
    // The predicate runs before any wait, so a delivery recorded before the call returns true at
    // once; on timeout the predicate's last result is returned.
    return changed.wait_for(guard, limit, [&] {
        for (const Delivery& d : items) {
            if (d.module == module && d.msgId == msgId) {
                return true;
            }
        }
        return false;
    });
}

std::vector<Delivery> ModuleSide::Received()
{
    std::lock_guard<std::mutex> guard(lock);
    // A copy is returned under the lock, so callers can loop over it while callbacks keep
    // appending.
    return items;
}

// ---- program ----

ProgramProcess::~ProgramProcess()
{
    // A program still running is killed with exit code 1, and the destructor waits up to 5 s
    // before closing the handle.
    if (process != nullptr) {
        if (Running()) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
        }
        CloseHandle(process);
    }
}

bool ProgramProcess::Launch(const std::wstring& arguments)
{
    // The exe path is plain concatenation, so the folder string needs its trailing separator; the
    // same folder becomes the working directory.
    const std::wstring folder = ProgramFolder();
    const std::wstring exe = folder + L"DragFileProgress.exe";
    // The command line repeats the exe name so the program sees it as its first argument; it is
    // non-const because CreateProcessW may write into the buffer.
    std::wstring commandLine = L"DragFileProgress.exe " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                        &pi)) {
        std::fprintf(stderr, "cannot start %ls (error %lu)\n", exe.c_str(), GetLastError());
        return false;
    }
    // The thread handle is not needed and is closed at once; only the process handle is kept, for
    // waits and the exit code.
    CloseHandle(pi.hThread);
    process = pi.hProcess;
    processId = pi.dwProcessId;
    return true;
}

HWND ProgramProcess::FindWindowTitled(const wchar_t* title) const
{
    struct Search {
        DWORD pid;
        const wchar_t* title;
        HWND found;
    };
    // EnumWindows takes a captureless callback, so the pid, the title and the result travel
    // through LPARAM as a pointer to this struct.
    Search search{processId, title, nullptr};
    EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(wnd, &pid);
            // Class name and text are read into 64-character buffers, so a title longer than 63
            // characters can never match.
            wchar_t className[64] = {};
            GetClassNameW(wnd, className, 64);
            wchar_t text[64] = {};
            GetWindowTextW(wnd, text, 64);
            if (pid == s->pid && std::wstring(className) == L"FileDragDlgProgress" &&
                (s->title == nullptr || std::wstring(text) == s->title)) {
                s->found = wnd;
                // Returning FALSE stops the enumeration at the first matching window.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ProgramProcess::WaitWindow(std::chrono::milliseconds limit, const wchar_t* title)
{
    // Polls every 20 ms and gives up early with null once the process has exited.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && Running()) {
        if (HWND found = FindWindowTitled(title)) {
            // Only the first window found is kept as Window(); later calls for other titles return
            // their window without replacing it.
            if (window == nullptr) {
                window = found;
            }
            return found;
        }
        Sleep(20);
    }
    return nullptr;
}

Report ProgramProcess::Read()
{
    // Reads the stored window, which stays null until WaitWindow has found one.
    return ReadProgressWindow(window);
}

Report ProgramProcess::ReadUntil(const std::function<bool(const Report&)>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Report report = Read();
    // done is never called on an empty report. When time runs out the last report is returned even
    // if done never held.
    while (!(!report.empty() && done(report)) && std::chrono::steady_clock::now() < deadline) {
        Sleep(20);
        report = Read();
    }
    return report;
}

bool ProgramProcess::WaitExit(std::chrono::milliseconds limit)
{
    // Returns false both when nothing was launched and when the process is still running after the
    // limit.
    return process != nullptr && WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

bool ProgramProcess::Running() const
{
    // A zero timeout only polls: WAIT_TIMEOUT means the process has not signalled its end.
    return process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

DWORD ProgramProcess::ExitCode() const
{
    // STILL_ACTIVE is also what callers get when no process was launched.
    DWORD code = STILL_ACTIVE;
    if (process != nullptr) {
        GetExitCodeProcess(process, &code);
    }
    return code;
}

bool ProgramProcess::Click(const std::wstring& control)
{
    return ClickProgressControl(window, control);
}

// ---- fixture ----

void ProgramTest::SetUp()
{
    // A fresh pipe per test keeps cases that run side by side from reaching each other's hub. An
    // ASSERT here ends the test before its body runs.
    pipe = UniquePipeName();
    hub = std::make_unique<IpcHub>(pipe);
    ASSERT_TRUE(hub->Start());
    // The clients are created only after the hub has started, and WaitConnected depends on that
    // hub.
    module = std::make_unique<ModuleSide>(pipe);
    ASSERT_TRUE(module->WaitConnected());
}

void ProgramTest::TearDown()
{
    // The program goes first, so a running exe is killed before its clients and hub disappear.
    program.reset();
    module.reset();
    if (hub) {
        hub->Stop();
    }
}

void ProgramTest::StartProgram(bool isPad, bool failMode, const std::wstring& language)
{
    // servedModule is set before the launch because the waits below and Feed use it.
    servedModule = isPad ? kTabletModule : kPhoneModule;
    // For example, isPad true, failMode false and language "en" give "1 DragFilePrecent --pipe
    // <pipe> --language en". A failed ASSERT here returns only from this helper.
    ASSERT_TRUE(program->Launch(std::wstring(isPad ? L"1 " : L"0 ") + (failMode ? L"DragFileFail" : L"DragFilePrecent") +
                               L" --pipe " + pipe + (language.empty() ? L"" : L" --language " + language)));
    ASSERT_NE(program->WaitWindow(), nullptr) << "no progress window";
    ASSERT_TRUE(module->WaitFor(servedModule, Msg::MSG_PROGRESS_READY)) << "the program never said ready";
}

void ProgramTest::Feed(const std::vector<std::pair<int32_t, std::string>>& messages)
{
    // posted adds up across Feed calls: two messages then one more makes 3, and that total is what
    // the window's "handled" must equal.
    for (const auto& [id, body] : messages) {
        ASSERT_TRUE(module->Post(servedModule, id, body));
        ++posted;
    }
    const Report report = WaitHandled(program->Window(), posted);
    // Equality is required, so a window that took more messages than were posted also fails.
    ASSERT_EQ(Number(report, L"handled"), posted) << "the window did not take every message";
}

Report ProgramTest::WaitHandled(HWND window, uint64_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    Report report = ReadProgressWindow(window);
    // Polls every 20 ms until the window reports at least count messages or 10 s pass.
    while (Number(report, L"handled") < count && std::chrono::steady_clock::now() < deadline) {
        Sleep(20);
        report = ReadProgressWindow(window);
    }
    return report;
}

bool FoundByClassAndTitle(HWND window, const wchar_t* title)
{
    wchar_t className[64] = {};
    wchar_t text[64] = {};
    // IsWindow rejects destroyed handles, and a GetClassNameW result of 0 means the class could
    // not be read.
    if (!IsWindow(window) || GetClassNameW(window, className, 64) == 0) {
        return false;
    }
    GetWindowTextW(window, text, 64);
    return std::wstring(className) == L"FileDragDlgProgress" && std::wstring(text) == title;
}

} // namespace progtest
