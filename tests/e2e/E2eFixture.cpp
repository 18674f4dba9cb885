/*
 * Fixture for the end-to-end drag tests. SetUp gives each test a temporary root with source and
 * peer folders, notes the module log's current size and starts a hub, either in this process on a
 * named pipe or as a child process. Tests then start the peer emulator, and after it the drag
 * module, and drag data onto the module's drop window from a second thread. Every wait pumps this
 * thread's messages, so windows owned by the thread keep working. TearDown stops the controller,
 * the service and the emulator, prints their output on failure, then ends the hub and removes the
 * root.
 */
#include "E2eFixture.h"

#include "service/DragDropService.h"

#include <atomic>
#include <cstdio>

namespace E2e {

namespace {

// The pipe name the in-process hub listens on.
constexpr wchar_t kPipe[] = L"\\\\.\\Pipe\\iTabrixAssistant";


// Depth-first delete. Read-only files are made deletable first; every failure is ignored, and a
// missing folder does nothing.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

uint64_t FileSizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    // Joins the two 32-bit halves into the full size; a file that cannot be queried counts as 0.
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Counts, through `param`, the visible windows of this process whose class is FileDragDlg. It
// returns TRUE so the enumeration visits every window.
BOOL CALLBACK CountDialog(HWND window, LPARAM param)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (pid == GetCurrentProcessId() && IsWindowVisible(window) && std::wstring(className) == L"FileDragDlg") {
        ++*reinterpret_cast<int*>(param);
    }
    return TRUE;
}

} // namespace

// Unlike PollUntil, dispatches every waiting message before each check. It then sleeps at most 10
// ms or until input arrives, so `done` is seen promptly.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) {
            return true;
        }
        if (GetTickCount64() >= end) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// ---- PcToPeerTest ----

void PcToPeerTest::SetUp()
{
    MSG msg;
    // Peeking without removing makes sure this thread has a message queue before anything posts to
    // it.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // A left button still held from an earlier test would disturb this one's drag.
    Fixture::ReleaseLeftIfHeld();

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps concurrent test runs apart, and a leftover folder from a run with the
    // same id is removed first.
    root = std::wstring(temp) + L"bd-e2e-" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(root);
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    sourceDir = root + L"\\source";
    receiveDir = root + L"\\peer";
    ASSERT_TRUE(CreateDirectoryW(sourceDir.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(receiveDir.c_str(), nullptr));

    wchar_t local[MAX_PATH] = {};
    GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    logPath = std::wstring(local) + L"\\QxSuite\\Logs\\BasicDrag.log";
    // Only log text written after this point belongs to the test; if there is no log yet, the
    // start is 0.
    logStart = FileSizeOf(logPath);

    if (hubAsProcess) {
        ASSERT_TRUE(StartHubProcess()) << HubOutput();
    } else {
        hub = std::make_unique<IpcHub>(kPipe);
        ASSERT_TRUE(hub->Start());
    }
}

void PcToPeerTest::TearDown()
{
    // The button is released and the controller stopped before the service is torn down. The hub
    // outlives the emulator until after its output is printed.
    Fixture::ReleaseLeftIfHeld();
    if (controller) {
        controller->Stop();
    }
    DragDropService::Teardown();
    controller.reset();
    KillEmulator();
    if (HasFailure()) {
        std::printf("--- emulator output ---\n%s--- module log ---\n%s", EmulatorOutput().c_str(), NewLog().c_str());
        if (hubProcess) {
            std::printf("--- hub output ---\n%s", HubOutput().c_str());
        }
    }
    hub.reset();
    KillHubProcess();
    RemoveTree(root);
}

void PcToPeerTest::StartPeerAndModule(bool pad, const std::wstring& emulatorArgs)
{
    // Returns early if the peer failed to start, so no module starts without a peer.
    ASSERT_NO_FATAL_FAILURE(StartPeer(pad, emulatorArgs));
    StartModule(pad);
}

void PcToPeerTest::StartPeer(bool pad, const std::wstring& emulatorArgs)
{
    KillEmulator();
    // Quoted path of the emulator beside this program, its role, its time limits, then the
    // caller's extra arguments.
    const std::wstring command = L"\"" + ProgramFolder() + L"peer-emulator.exe\" " + (pad ? L"--pad " : L"--phone ") +
                                 L"--timeout-ms 12000 --quiet-ms 2000 " + emulatorArgs;
    emulator = std::make_unique<ChildProcess>();
    ASSERT_TRUE(emulator->Start(command));
    // Nothing goes on until the emulator reports its connection.
    ASSERT_TRUE(WaitEmulatorSays("emulator: connected")) << emulator->Output();
}

void PcToPeerTest::KillEmulator()
{
    if (emulator) {
        emulator->Kill();
    }
}

bool PcToPeerTest::StartHubProcess()
{
    KillHubProcess();
    hubProcess = std::make_unique<ChildProcess>();
    if (!hubProcess->Start(L"\"" + ProgramFolder() + L"ipc-hub.exe\"")) {
        return false;
    }
    // Waits up to 10 s for the ready line or an early exit, and succeeds only if the hub is still
    // running.
    return PumpUntil([&] { return HubOutput().find("ipc-hub ready") != std::string::npos || hubProcess->Exited(); },
                     10000) &&
           !hubProcess->Exited();
}

void PcToPeerTest::KillHubProcess()
{
    if (hubProcess) {
        hubProcess->Kill();
    }
}

std::string PcToPeerTest::HubOutput() const
{
    return hubProcess ? hubProcess->Output() : std::string();
}

void PcToPeerTest::StartModule(bool pad)
{
    // A tablet instance is client 0x0070, a phone instance 0x00E7.
    controller = std::make_unique<Ordo::Exp::BasicDragController>(pad ? 0x0070 : 0x00E7, pad ? 1 : 0);
    // The module is initialized before it is started.
    controller->Initialize();
    controller->Start();
}

bool PcToPeerTest::WaitEmulatorSays(const std::string& part, DWORD timeoutMs)
{
    return PumpUntil([&] { return EmulatorOutput().find(part) != std::string::npos; }, timeoutMs);
}

DWORD PcToPeerTest::WaitEmulatorExit(DWORD timeoutMs)
{
    // ~0 when there is no emulator or it has not exited in time. Unlike ChildProcess::Wait, this
    // does not kill it.
    if (!emulator || !PumpUntil([&] { return emulator->Exited(); }, timeoutMs)) {
        return ~0u;
    }
    return emulator->ExitCode();
}

Fixture::DragResult PcToPeerTest::DragOntoDropWindow(IDataObject* data)
{
    // Shared with the drag thread, which may outlive this call if the drag never ends.
    struct DragState {
        Fixture::DragResult result;
        std::atomic<bool> running{false};
        std::atomic<bool> done{false};
    };
    auto state = std::make_shared<DragState>();
    // The drag thread holds its own reference and releases it when the drag returns, so `data`
    // stays alive even if this call gives up first.
    data->AddRef();
    std::thread drag([state, data] {
        state->result = Fixture::RunDrag(data, POINT{200, 200}, &state->running);
        data->Release();
        state->done = true;
    });
    HWND target = nullptr;
    // Up to 8 s for the drag to end, or for it to run while a drop window is visible.
    const bool ready = PumpUntil(
        [&] { return state->done || (state->running && (target = Fixture::FindVisibleDropWindow()) != nullptr); }, 8000);
    if (ready && target != nullptr) {
        // Moves the cursor to the window's centre in 12 steps, pumping for 25 ms after each.
        Fixture::GlideCursor(Fixture::CenterOf(target), 12, [] { PumpUntil([] { return false; }, 25); });
    }
    // If the drag has not ended after 15 s, Escape and the button release are sent, with 5 s more
    // to end.
    if (!PumpUntil([&] { return state->done.load(); }, 15000)) {
        // Never leave a drag behind: cancel it and let go of the button.
        keybd_event(VK_ESCAPE, 0, 0, 0);
        keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
        Fixture::ReleaseLeftIfHeld();
        PumpUntil([&] { return state->done.load(); }, 5000);
    }
    if (state->done) {
        drag.join();
        return state->result;
    }
    // The detached thread still holds `state`, so its later write of the result lands in memory it
    // owns.
    drag.detach();
    ADD_FAILURE() << "the drag did not end";
    return Fixture::DragResult();
}

int PcToPeerTest::VisibleDialogCount() const
{
    int count = 0;
    EnumWindows(CountDialog, reinterpret_cast<LPARAM>(&count));
    return count;
}

std::string PcToPeerTest::NewLog() const
{
    bool ok = false;
    const std::string all = ReadWholeFile(logPath, &ok);
    // If the log cannot be read, all is empty. If it is now shorter than at SetUp, the whole text
    // is returned.
    return ok && all.size() >= logStart ? all.substr(static_cast<size_t>(logStart)) : all;
}

bool PcToPeerTest::WaitLog(const std::string& part, DWORD timeoutMs)
{
    return PumpUntil([&] { return NewLog().find(part) != std::string::npos; }, timeoutMs);
}

// The name may include a subfolder, as MakeFolder uses. Failures become test failures, but the
// path is returned either way.
std::wstring PcToPeerTest::WriteFile(const std::wstring& name, const std::string& bytes)
{
    const std::wstring path = sourceDir + L"\\" + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        // The global scope is named because this member hides the Win32 WriteFile.
        EXPECT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        EXPECT_EQ(written, bytes.size());
        CloseHandle(file);
    }
    return path;
}

std::wstring PcToPeerTest::MakeFolder(const std::wstring& name)
{
    const std::wstring path = sourceDir + L"\\" + name;
    EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    WriteFile(name + L"\\inside.txt", "a file inside a dragged folder");
    return path;
}

std::string PcToPeerTest::ReadWholeFile(const std::wstring& path, bool* ok)
{
    // Wide sharing lets the module keep writing or replacing a file, such as its log, while it is
    // read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (ok) {
        *ok = file != INVALID_HANDLE_VALUE;
    }
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    return bytes;
}

std::string PcToPeerTest::PatternBytes(size_t size, unsigned seed)
{
    // A simple generator: every byte depends on its position and the seed, so a shifted,
    // truncated or swapped file never matches.
    std::string bytes(size, '\0');
    // The seed changes the starting state. Each step advances the state, and the byte is its top 8
    // bits, so each position's byte depends on every earlier step.
    uint32_t state = 2166136261u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Direct entries of the peer folder only, without recursion, in the order the search returns them;
// an empty list if the folder cannot be searched.
std::vector<std::wstring> PcToPeerTest::ReceivedNames() const
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((receiveDir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

} // namespace E2e
