/*
 * Builds and tears down the setting for the manager tests. SetUp creates this thread's message
 * queue and starts a hub on a pipe named after the process. It connects two IPC clients to that
 * hub: one records the progress messages it receives, and the service posts through the other. It
 * also installs a fake transfer engine and a recording process starter, and gives the test a fresh
 * program folder. TearDown undoes these in roughly reverse order. The recording starter logs and
 * refuses each start until UseRealStarts removes it; EndStartedPrograms then finds started
 * programs by window class and title, and WaitFor pumps this thread's messages while it polls.
 */
#include "ProgressFixture.h"

#include "progress/FileDragDlgMgr.h"
#include "messages/MessageIds.h"

#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Bare window procedure for classes used only to make windows that FindWindow can locate.
LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// The return value is ignored. Registering a name a second time fails because the class already
// exists, and the first registration stays usable, so repeated calls keep working.
void RegisterPlainClass(const wchar_t* name)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PlainProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassW(&windowClass);
}

} // namespace

// Uses the same class and titles as the fake progress program, so it looks like a running one;
// EndStartedPrograms skips it because it belongs to this process.
ProgressWindow::ProgressWindow(const wchar_t* title)
{
    RegisterPlainClass(L"FileDragDlgProgress");
    window = CreateWindowExW(0, L"FileDragDlgProgress", title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
}

ProgressWindow::~ProgressWindow()
{
    // Creation may have failed, leaving the handle null.
    if (window != nullptr) {
        DestroyWindow(window);
    }
}

void ProgressFixture::SetUp()
{
    MSG msg;
    // A PM_NOREMOVE peek creates this thread's message queue before anything posts to it, and
    // removes nothing.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);

    // A pipe of this process's own, so these cases may run beside others.
    const std::wstring pipe = L"\\\\.\\Pipe\\progress_manager_test_" + std::to_wstring(GetCurrentProcessId());
    hub = std::make_unique<IpcHub>(pipe);
    ASSERT_TRUE(hub->Start());
    // This client, under the progress program's target, plays that program. Each listed message id
    // is appended to received under lock, because ReceivedNow reads that list too. A null body is
    // recorded as an empty string.
    program = std::make_unique<IPCMessageClient>(Msg::TARGET_PROGRESS >> 16, false, false, pipe);
    for (int32_t id : {Msg::MSG_PROGRESS_PERCENT, Msg::MSG_PROGRESS_FAIL, Msg::MSG_PROGRESS_NO_SPACE,
                       Msg::MSG_PROGRESS_DRAG_ENDED, Msg::MSG_PROGRESS_START}) {
        program->RegisterMessageCallback(id, [this](TagIPCMessageItem& item) {
            std::lock_guard<std::mutex> guard(lock);
            received.push_back({item.msgId,
                                item.body ? std::string(item.body, static_cast<size_t>(item.bodyLength)) : std::string(),
                                item.flag});
        });
    }
    // The second client is the one that carries the service's posts.
    module = std::make_unique<IPCMessageClient>(Msg::TARGET_NOTIFY_PHONE >> 16, false, false, pipe);
    // Both clients must reach the hub within 10 s before the service is started.
    ASSERT_TRUE(program->WaitConnected(10000));
    ASSERT_TRUE(module->WaitConnected(10000));

    // Points the global drop window at this fixture's member until TearDown clears it.
    g_dragDropWindow = &dropWindow;
    engineLog = std::make_shared<EngineLog>();
    std::shared_ptr<EngineLog> log = engineLog;
    // Every engine the service asks for shares one EngineLog, which also keeps the latest transfer
    // callback; the lambda holds the log by shared pointer rather than through this fixture.
    DragDropService::SetTransferFactory([log](TransferModule::SimpleFile::Callback callback) {
        log->callback = std::move(callback);
        return std::unique_ptr<TransferModule::SimpleFile::TransferService>(new FakeTransferEngine(log));
    });
    DragDropService::BasicModeInit("127.0.0.1", 0, 0, "net-1");
    service = DragDropService::GetInstance();
    ASSERT_NE(service, nullptr);
    IPCMessageClient* client = module.get();
    // Each service post becomes an IPC message sent from the module client. An empty body goes out
    // as null with length 0; otherwise the item points into body for the duration of the call.
    service->SetPostIpcCb([client](int32_t target, int32_t msgId, const std::string& body, bool flag) {
        TagIPCMessageItem item;
        item.target = target;
        item.msgId = msgId;
        item.body = body.empty() ? nullptr : body.data();
        item.bodyLength = static_cast<int32_t>(body.size());
        item.flag = flag;
        return client->PostIPCMessage(item);
    });

    startLog = std::make_shared<StartLog>();
    auto seam = std::make_shared<QXPROCESS::ProcessSeam>();
    std::shared_ptr<StartLog> starts = startLog;
    // The recording starter logs the executable and command line, with null recorded as empty. It
    // then fails with ERROR_PRIVILEGE_NOT_HELD, so no program really starts.
    seam->createProcessAsUser = [starts](HANDLE, LPCWSTR path, LPWSTR commandLine, DWORD, LPVOID, LPCWSTR,
                                         STARTUPINFOW*, PROCESS_INFORMATION*) {
        std::lock_guard<std::mutex> guard(starts->lock);
        starts->starts.emplace_back(path ? path : L"", commandLine ? commandLine : L"");
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    };
    seam->isRunAsAdmin = [] { return false; };
    // The shell start returns 42 with no error set, a value above 32, which the ShellExecute
    // convention reads as success.
    seam->shellExecute = [](LPCWSTR, LPCWSTR) {
        SetLastError(0);
        return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
    };
    QXPROCESS::InstallProcessSeam(seam);

    // A fresh folder for each test; InstallProgram copies programs into it and the manager is
    // pointed at it.
    folder = MakeTempFolder(L"progress_manager_");
    ASSERT_FALSE(folder.empty());
    FileDragDlgMgr::SetProgramFolder(folder);
}

void ProgressFixture::TearDown()
{
    // Started programs are ended first, while folder still names their path; a running executable
    // could not be deleted with the folder.
    EndStartedPrograms();
    // The fixture's own reference is dropped before the service is torn down.
    service.reset();
    DragDropService::Teardown();
    DragDropService::SetTransferFactory(nullptr);
    g_dragDropWindow = nullptr;
    FileDragDlgMgr::SetProgramFolder(L"");
    QXPROCESS::InstallProcessSeam(nullptr);
    // The clients are destroyed before the hub they are connected to.
    module.reset();
    program.reset();
    hub.reset();
    if (tray != nullptr) {
        DestroyWindow(tray);
    }
    // folder is empty when SetUp stopped before creating it.
    if (!folder.empty()) {
        RemoveFolder(folder);
    }
}

void ProgressFixture::UseRealStarts()
{
    QXPROCESS::InstallProcessSeam(nullptr);
    // The elevated start path takes the taskbar's token; without a shell this process plays it.
    if (FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr) {
        RegisterPlainClass(L"Shell_TrayWnd");
        // Kept in tray so TearDown destroys it; when a real taskbar exists, no window is made.
        tray = CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
}

std::vector<Received> ProgressFixture::ReceivedNow()
{
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

// On timeout this returns whatever has arrived, which may be fewer than count.
std::vector<Received> ProgressFixture::WaitReceived(size_t count, DWORD timeoutMs)
{
    WaitFor([&] { return ReceivedNow().size() >= count; }, timeoutMs);
    return ReceivedNow();
}

void ProgressFixture::InstallProgram(const wchar_t* variant)
{
    const std::wstring source = TestProgramFolder() + L"progress-fixtures\\" + variant + L"\\DragFileProgress.exe";
    // FALSE lets the copy overwrite an earlier one; the failure message names the source that was
    // not found.
    ASSERT_TRUE(CopyFileW(source.c_str(), (folder + L"\\DragFileProgress.exe").c_str(), FALSE))
        << "missing fixture " << ::testing::PrintToString(source);
}

std::string ProgressFixture::WaitStartNote(DWORD timeoutMs)
{
    const std::wstring note = folder + L"\\started.txt";
    // The fake program writes the note under another name and renames it, so once the file exists
    // it is complete; on timeout the result is an empty string.
    if (!WaitFor([&] { return GetFileAttributesW(note.c_str()) != INVALID_FILE_ATTRIBUTES; }, timeoutMs)) {
        return {};
    }
    std::ifstream in(std::filesystem::path(note), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void ProgressFixture::EndStartedPrograms()
{
    const std::wstring ours = folder + L"\\DragFileProgress.exe";
    for (const wchar_t* title : {L"DragProgressPhone", L"DragProgressPad"}) {
        HWND window = nullptr;
        // Passing the previous match makes FindWindowExW continue after it, so the loop visits
        // every window of the class with each title.
        while ((window = FindWindowExW(nullptr, window, L"FileDragDlgProgress", title)) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (pid == GetCurrentProcessId()) {
                continue;
            }
            HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
            if (process == nullptr) {
                continue;
            }
            wchar_t image[MAX_PATH] = {};
            DWORD size = MAX_PATH;
            // Only a process whose image is this folder's DragFileProgress.exe, compared
            // case-insensitively, is terminated and then waited on for up to 5 s; every other
            // process is left running.
            if (QueryFullProcessImageNameW(process, 0, image, &size) && _wcsicmp(image, ours.c_str()) == 0) {
                TerminateProcess(process, 0);
                WaitForSingleObject(process, 5000);
            }
            CloseHandle(process);
        }
    }
}

std::wstring TestProgramFolder()
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Keeps the trailing separator. When there is no separator, npos + 1 wraps to 0 and the result
    // is empty.
    path.resize(path.find_last_of(L"\\/") + 1);
    return path;
}

std::wstring MakeTempFolder(const wchar_t* prefix)
{
    wchar_t temp[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, temp) == 0) {
        return {};
    }
    // Tries up to 100 names built from the prefix, process id, tick count and attempt number; the
    // first directory created wins. GetTempPathW's result ends in a backslash, so the parts join
    // directly. An empty result means every attempt failed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = std::wstring(temp) + prefix + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                  std::to_wstring(GetTickCount64()) + L"_" + std::to_wstring(attempt);
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            return path;
        }
    }
    return {};
}

void RemoveFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    // Works depth first: files are deleted and subfolders emptied by recursion, then the folder
    // itself is removed; failures are ignored.
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolder(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        // The condition is checked before the deadline, so one that holds at the last moment still
        // counts as done.
        if (done()) {
            return true;
        }
        if (GetTickCount64() >= end) {
            return false;
        }
        MSG msg;
        // Pumping between polls lets windows and posted work on this thread keep running while the
        // test waits.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        Sleep(20);
    }
}
