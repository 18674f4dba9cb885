/*
 * Tests the DragDropService singleton through the fixture's Init helper and the static
 * BasicModeInit, GetInstance and Teardown calls. Init runs once while an instance exists, and
 * without a drop window it creates nothing. IPC calls fail until their callbacks are set. Path,
 * window and file-type checks each have their own cases. Teardown clears the singleton while
 * shared_ptr holders keep a whole object; the engine log then shows command 5 followed by
 * "destroyed", and any drop waiting on getFileEvent is woken.
 */
#include "ServiceFixture.h"
#include "support/LogCapture.h"

#include "QuorlSoftShelf.h"

#include <windows.h>

#include <fstream>
#include <thread>

namespace {

// Appends the process id so parallel test processes get separate folders; for name L"bd_isdir_"
// and pid 4242 this gives "<temp>\bd_isdir_4242". GetTempPathW ends its path with a backslash, so
// no separator is added, and a CreateDirectoryW failure on an existing folder is ignored so the
// folder is reused.
std::wstring TempFolder(const wchar_t* name)
{
    wchar_t base[MAX_PATH]{};
    GetTempPathW(MAX_PATH, base);
    std::wstring path = std::wstring(base) + name + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

} // namespace

using ServiceState = ServiceFixture;

TEST_F(ServiceState, InitWithoutDropWindowCreatesNothing)
{
    LogCapture log;
    // With no drop window BasicModeInit takes its early-return branch: no instance, one level-4
    // log line, and an empty engine log, which shows no engine was ever created.
    g_dragDropWindow = nullptr;
    DragDropService::BasicModeInit("127.0.0.1", 1, 0, "net");
    EXPECT_EQ(DragDropService::GetInstance(), nullptr);
    EXPECT_TRUE(log.Has(4, L"[Screnix][DragDropService]DRAGDROP - BasicModeInit but window is null, return!!!"
                           L"(DragDropService::BasicModeInit)"));
    EXPECT_TRUE(engineLog->Snapshot().empty());
}

TEST_F(ServiceState, InitSetsUpOnceAndASecondInitChangesNothing)
{
    // The checks show isPad is stored as given (7, not reduced to 1) and the narrow IP arrives as
    // a wide string.
    std::shared_ptr<DragDropService> service = Init(7, 0);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->isPad, 7u);
    EXPECT_EQ(service->networkType, 0u);
    EXPECT_EQ(service->localIp, L"127.0.0.1");
    EXPECT_EQ(service->dragState, Idle);
    EXPECT_TRUE(service->HasEngine());
    EXPECT_TRUE(static_cast<bool>(service->getFileEvent));
    EXPECT_NE(service->progressCallbacks.sendProgress, nullptr);
    EXPECT_NE(service->progressCallbacks.transferStart, nullptr);

    // A second init with a different IP, kind and network type must return the same instance and
    // change none of the fields the first init set.
    DragDropService::BasicModeInit("10.0.0.9", 0, 1, "other");
    EXPECT_EQ(DragDropService::GetInstance(), service);
    EXPECT_EQ(service->networkType, 0u);
    EXPECT_EQ(service->isPad, 7u);
    EXPECT_EQ(service->localIp, L"127.0.0.1");
}

TEST_F(ServiceState, PostAndSendBeforeTheChannelIsInstalledOnlyLog)
{
    LogCapture log;
    // BasicModeInit alone sets neither the post nor the send callback, so both calls below must
    // fail and log.
    DragDropService::BasicModeInit("127.0.0.1", 1, 0, "net");
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    ASSERT_NE(service, nullptr);
    // Seeded so the test can tell that the failed send never wrote to its out parameter.
    std::string reply = "untouched";
    EXPECT_FALSE(service->PostIpcMessage(0x00490000, 0x00690011, "", false));
    EXPECT_FALSE(service->SendIpcMessage(0x00490000, 0x00690012, "0 x 1", reply));
    EXPECT_EQ(reply, "untouched");
    EXPECT_TRUE(log.Has(4, L"[Screnix][DragDropService]DRAGDROP - PostIpcMessage postIpcCb is null..."
                           L"(DragDropService::PostIpcMessage)"));
    EXPECT_TRUE(log.Has(4, L"[Screnix][DragDropService]DRAGDROP - SendIpcMessage sendIpcCb is null..."
                           L"(DragDropService::SendIpcMessage)"));
}

TEST_F(ServiceState, SendPassesFlagFalseAndTheReplyBack)
{
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_NE(service, nullptr);
    // Starts true so only a call that really passes false can clear it; the callback echoes the
    // body to prove the reply travels back through SendIpcMessage's out parameter.
    bool seenFlag = true;
    service->SetSendIpcCb([&](int32_t, int32_t, const std::string& body, std::string& reply, bool flag) {
        seenFlag = flag;
        reply = "echo:" + body;
        return true;
    });
    std::string reply;
    EXPECT_TRUE(service->SendIpcMessage(0x00690000, 0x00690026, "1", reply));
    EXPECT_FALSE(seenFlag);
    EXPECT_EQ(reply, "echo:1");
}

TEST_F(ServiceState, IsDirectorOnlyForExistingFolders)
{
    LogCapture log;
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_NE(service, nullptr);
    // A folder with one plain file in it: IsDirector must be false, without the log line, for a
    // missing path and for a file, and true (with the level-4 "not support directory" line) only
    // for the existing folder.
    const std::wstring folder = TempFolder(L"bd_isdir_");
    const std::wstring file = folder + L"\\plain.txt";
    HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);

    EXPECT_FALSE(service->IsDirector(folder + L"\\missing"));
    EXPECT_FALSE(service->IsDirector(file));
    EXPECT_FALSE(log.Contains(L"not support directory"));
    EXPECT_TRUE(service->IsDirector(folder));
    EXPECT_TRUE(log.Has(4, L"[Screnix][DragDropService]DRAGDROP - not support directory!(DragDropService::IsDirector)"));

    // The file goes first because RemoveDirectoryW removes only empty folders.
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

// Registration failures on re-registration are ignored; the table shows the result is true only
// when a basic_drag_drop_window titled DragDropWindow exists together with at least one of the
// other two windows.
TEST(ServiceChecks, OtherDragWindowNeedsTheThirdAndOneOfTheFirstTwo)
{
    for (const wchar_t* cls : {L"drag_drop_window", L"basic_drag_drop_window"}) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = cls;
        RegisterClassW(&wc);
    }
    struct Case {
        bool first;
        bool second;
        bool third;
        bool expected;
    };
    const Case cases[] = {
        {false, false, false, false}, {true, false, false, false}, {false, true, false, false},
        {true, true, false, false},   {false, false, true, false}, {true, false, true, true},
        {false, true, true, true},    {true, true, true, true},
    };
    // Each case makes its own windows and destroys them before the next, so no window carries over
    // into another case.
    for (const Case& c : cases) {
        std::vector<HWND> windows;
        auto make = [&](const wchar_t* cls, const wchar_t* title) {
            windows.push_back(CreateWindowExW(0, cls, title, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
        };
        if (c.first) make(L"drag_drop_window", L"DragDropWindow");
        if (c.second) make(L"basic_drag_drop_window", L"DragDropWindowPhone");
        if (c.third) make(L"basic_drag_drop_window", L"DragDropWindow");
        EXPECT_EQ(DragDropService::IsOtherDragWindowOpen(), c.expected)
            << "first " << c.first << " second " << c.second << " third " << c.third;
        for (HWND w : windows) {
            DestroyWindow(w);
        }
    }
}

TEST_F(ServiceState, FileTypeRefusesApkAndExeUnlessThePropertyAllowsAll)
{
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_NE(service, nullptr);
    struct Case {
        const wchar_t* path;
        bool allowed;
    };
    // Matching ignores case (.EXE, .Apk are refused) and looks only at the last extension:
    // "tool.exe.txt" is allowed, and a bare name "exe" without a dot is allowed too.
    const Case cases[] = {
        {L"C:\\x\\setup.EXE", false}, {L"C:\\x\\app.apk", false},  {L"C:\\x\\App.Apk", false},
        {L"C:\\x\\exe", true},        {L"C:\\x\\notes.txt", true}, {L"C:\\x\\tool.exe.txt", true},
    };
    // Reload first so the first cases run against the settings as they are on disk, without the
    // property.
    QuorlSoftShelf::GetInstance()->Reload();
    for (const Case& c : cases) {
        EXPECT_EQ(service->IsSupportFileType(c.path), c.allowed) << std::string(c.path, c.path + wcslen(c.path));
    }

    // With the property set, every file is allowed.
    const std::wstring settings = QuorlSoftShelf::GetInstance()->SettingsPath();
    {
        HANDLE file = CreateFileW(settings.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const char text[] = "[Properties]\r\nQXLoginGuide=china\r\n";
        DWORD written = 0;
        // sizeof(text) - 1 leaves out the terminating NUL, so the file holds only the ini text.
        WriteFile(file, text, sizeof(text) - 1, &written, nullptr);
        CloseHandle(file);
    }
    QuorlSoftShelf::GetInstance()->Reload();
    EXPECT_TRUE(service->IsSupportFileType(L"C:\\x\\setup.EXE"));
    EXPECT_TRUE(service->IsSupportFileType(L"C:\\x\\app.apk"));
    // The settings file is removed and reloaded so later tests see the default, refusing
    // behaviour.
    DeleteFileW(settings.c_str());
    QuorlSoftShelf::GetInstance()->Reload();
}

TEST_F(ServiceState, TeardownWhileAnotherThreadHoldsTheServiceKeepsItAlive)
{
    std::shared_ptr<DragDropService> held = Init(1);
    ASSERT_NE(held, nullptr);
    // A sending state makes Teardown release the logical mouse; compare the idle case below, where
    // the flag stays false.
    held->dragState = PcFileSending;
    std::weak_ptr<DragDropService> watch = held;

    // Teardown clears the singleton but `held` keeps the object alive; the engine gets command 5,
    // is destroyed, and DoEngineControl then returns false.
    DragDropService::Teardown();

    EXPECT_EQ(DragDropService::GetInstance(), nullptr);
    ASSERT_FALSE(watch.expired());
    // The holder still works on a whole object; the engine was cancelled, then destroyed.
    EXPECT_TRUE(held->logicalMouseReleased);
    EXPECT_FALSE(held->HasEngine());
    EXPECT_FALSE(held->DoEngineControl(TransferModule::ControlCmd(5)));
    const std::vector<std::string> expected{"cmd 5", "destroyed"};
    EXPECT_EQ(engineLog->Snapshot(), expected);
    // Dropping the last holder is what frees the object, as the expired weak_ptr shows.
    held.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(ServiceState, TeardownOfAnIdleServiceLeavesTheMouseAlone)
{
    // In the default Idle state Teardown still cancels and destroys the engine but leaves the
    // mouse flag unset.
    std::shared_ptr<DragDropService> held = Init(0);
    ASSERT_NE(held, nullptr);
    DragDropService::Teardown();
    EXPECT_FALSE(held->logicalMouseReleased);
    const std::vector<std::string> expected{"cmd 5", "destroyed"};
    EXPECT_EQ(engineLog->Snapshot(), expected);
}

TEST_F(ServiceState, TeardownWakesADropWaitingForFiles)
{
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_NE(service, nullptr);
    // While a peer drag waits for files, a thread blocks on getFileEvent; the manual-reset
    // `started` event lets the main thread go on only once the waiter runs.
    service->dragState = PeerFileDragging;
    DWORD waitResult = WAIT_FAILED;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The lambda holds its own copy of the pointer, so the object and its event outlive Teardown
    // until the waiter drops it.
    std::thread waiter([service, started, &waitResult]() mutable {
        SetEvent(started);
        waitResult = WaitForSingleObject(service->getFileEvent.Get(), 20000);
        service.reset();
    });
    WaitForSingleObject(started, 5000);
    CloseHandle(started);
    service.reset();
    DragDropService::Teardown();
    waiter.join();
    // WAIT_OBJECT_0 rather than WAIT_TIMEOUT shows Teardown signalled the event.
    EXPECT_EQ(waitResult, WAIT_OBJECT_0);
}

TEST_F(ServiceState, ANewChannelAfterTeardownCreatesAFreshService)
{
    std::shared_ptr<DragDropService> first = Init(1);
    ASSERT_NE(first, nullptr);
    // Left mid-drag on purpose: after Teardown a new Init must build a fresh Idle object with the
    // new network type, unlike the repeated init above, which kept the old instance.
    first->dragState = PcTextDragNotified;
    DragDropService::Teardown();
    std::shared_ptr<DragDropService> second = Init(0, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->dragState, Idle);
    EXPECT_EQ(second->networkType, 1u);
}
