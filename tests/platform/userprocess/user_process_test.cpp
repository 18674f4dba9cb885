/*
 * Tests the user-process launcher through a scripted seam that replaces its create-as-user, admin
 * check, create-with-token and shell-start calls, so each test picks what every call answers and
 * reads back what the launcher passed in. InstallScript builds a fresh Script and installs it as
 * the seam; the fixture clears the seam in TearDown, so each scripted test installs its own before
 * calling into QXPROCESS. The scripted cases cover which first-path errors fall through, the
 * command-line limits of each path and the startup settings of the first path. The last two tests
 * install no script and check a duplicated shell token and repeated real starts.
 */
#include "platform/UserProcess.h"

#include "ProcessCounts.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

const wchar_t* const AsUser = L"(QXPROCESS::CreateUserProcess)";

// What the scripted seam saw and what it answers.
struct Script {
    // With these defaults the first path fails with a privilege error, the admin check answers no,
    // and the shell start returns 42, above the 32 that ShellExecute results must exceed to count
    // as success, so an untouched script runs CreateUserProcess through to a successful shell
    // start.
    DWORD asUserError = ERROR_PRIVILEGE_NOT_HELD;
    bool admin = false;
    BOOL withTokenResult = TRUE;
    DWORD withTokenError = 0;
    INT_PTR shellResult = 42;
    DWORD shellError = 0;

    // Call counters show which paths ran and how often.
    int asUserCalls = 0;
    int adminCalls = 0;
    int withTokenCalls = 0;
    int shellCalls = 0;

    // The strings are copied out during the call, so they stay readable after the launcher's own
    // buffers are gone.
    std::wstring asUserCommand;
    std::wstring asUserDirectory;
    std::wstring asUserDesktop;
    DWORD asUserFlags = 0;
    DWORD asUserStartFlags = 0;
    WORD asUserShow = 0;

    std::wstring withTokenCommand;
    DWORD withTokenLogon = 0;
    DWORD withTokenFlags = 0;
    std::wstring shellParameters;
};

std::shared_ptr<Script> InstallScript()
{
    auto script = std::make_shared<Script>();
    auto seam = std::make_shared<QXPROCESS::ProcessSeam>();
    // The create-as-user call always fails; it sets the scripted last error so the launcher reads
    // the code through GetLastError, as from the system call.
    seam->createProcessAsUser = [script](HANDLE, LPCWSTR, LPWSTR commandLine, DWORD flags, LPVOID,
                                         LPCWSTR directory, STARTUPINFOW* startup, PROCESS_INFORMATION*) {
        ++script->asUserCalls;
        script->asUserCommand = commandLine ? commandLine : L"";
        script->asUserDirectory = directory ? directory : L"";
        script->asUserDesktop = startup->lpDesktop ? startup->lpDesktop : L"";
        script->asUserFlags = flags;
        script->asUserStartFlags = startup->dwFlags;
        script->asUserShow = startup->wShowWindow;
        ::SetLastError(script->asUserError);
        return FALSE;
    };
    seam->isRunAsAdmin = [script] {
        ++script->adminCalls;
        return script->admin;
    };
    // Fails the test if the launcher reaches this call without a resolved function or a token.
    seam->createProcessWithToken = [script](QXPROCESS::CreateProcessWithTokenFn function, HANDLE token,
                                            DWORD logonFlags, LPCWSTR, LPWSTR commandLine, DWORD flags,
                                            STARTUPINFOW*, PROCESS_INFORMATION*) {
        ++script->withTokenCalls;
        EXPECT_NE(function, nullptr);
        EXPECT_NE(token, nullptr);
        script->withTokenCommand = commandLine ? commandLine : L"";
        script->withTokenLogon = logonFlags;
        script->withTokenFlags = flags;
        ::SetLastError(script->withTokenError);
        return script->withTokenResult;
    };
    // The scripted number is returned as an HINSTANCE, the type ShellExecute gives back.
    seam->shellExecute = [script](LPCWSTR, LPCWSTR parameters) {
        ++script->shellCalls;
        script->shellParameters = parameters ? parameters : L"";
        ::SetLastError(script->shellError);
        return reinterpret_cast<HINSTANCE>(script->shellResult);
    };
    // The lambdas hold the same shared Script as the returned pointer, so the test reads what they
    // recorded after the launcher returns.
    QXPROCESS::InstallProcessSeam(seam);
    return script;
}

LRESULT CALLBACK TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(window, message, wParam, lParam);
}

class UserProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The elevated path needs a taskbar; without a shell in the prefix, this process plays it.
        if (::FindWindowW(L"Shell_TrayWnd", nullptr) == nullptr) {
            WNDCLASSW windowClass{};
            // The class only has to exist for FindWindow to find it, so the default window
            // procedure is enough.
            windowClass.lpfnWndProc = TrayProc;
            windowClass.hInstance = ::GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"Shell_TrayWnd";
            ::RegisterClassW(&windowClass);
            tray = ::CreateWindowExW(0, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     windowClass.hInstance, nullptr);
            ASSERT_NE(tray, nullptr);
        }
    }
    void TearDown() override
    {
        // Clearing the seam keeps one test's script from answering for the next, including the
        // unscripted real-start tests.
        QXPROCESS::InstallProcessSeam(nullptr);
        if (tray != nullptr) {
            ::DestroyWindow(tray);
        }
    }

    HWND tray = nullptr;
};

TEST_F(UserProcessTest, FallsThroughOnlyOnPrivilegeErrors)
{
    struct Case {
        DWORD error;
        bool fallsThrough;
    };
    // Only 1314 and 1346 fall through: with 1314 and admin false, CreateUserProcess goes on to the
    // shell start, which answers 42 and gives true; codes 2, 5 and 0 give false after the single
    // first-path call.
    const Case cases[] = {{1314, true}, {1346, true}, {2, false}, {5, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        LogCapture log;
        auto script = InstallScript();
        script->asUserError = c.error;

        EXPECT_EQ(QXPROCESS::CreateUserProcess(L"C:\\apps\\prog.exe", L"prog.exe -x"), c.fallsThrough);

        EXPECT_EQ(script->asUserCalls, 1);
        EXPECT_EQ(script->shellCalls, c.fallsThrough ? 1 : 0);
        // The first-path failure is logged with its code in decimal in every case; the two level-3
        // lines show which branch followed.
        EXPECT_TRUE(log.Has(4, L"SrvOpenProcessAsUser failed, code=" + std::to_wstring(c.error) + AsUser));
        EXPECT_EQ(log.Has(3, std::wstring(L"create process with token.") + AsUser), c.fallsThrough);
        EXPECT_EQ(log.Has(3, std::wstring(L"no the right err, do not retry.") + AsUser), !c.fallsThrough);
        if (c.fallsThrough) {
            EXPECT_EQ(script->shellParameters, L"prog.exe -x");
        }
    }
}

TEST_F(UserProcessTest, FailedShellStartIsReportedWithItsError)
{
    LogCapture log;
    auto script = InstallScript();
    // 2 is not above 32, so the shell start counts as failed and CreateUserProcess returns false
    // with code 2 in the log.
    script->shellResult = 2;
    script->shellError = ERROR_FILE_NOT_FOUND;

    EXPECT_FALSE(QXPROCESS::CreateUserProcess(L"C:\\apps\\prog.exe", nullptr));
    EXPECT_EQ(script->shellCalls, 1);
    EXPECT_TRUE(log.Has(4, std::wstring(L"CreateProcessNormalEx failed, code=2") + AsUser));
}

TEST_F(UserProcessTest, FirstPathCommandLineMustBeShorterThanItsBuffer)
{
    auto script = InstallScript();
    // A 260-character line is refused before any system call, while 259 goes through unchanged, so
    // the limit leaves room for the terminating null.
    EXPECT_FALSE(QXPROCESS::SrvOpenProcessAsUser(L"C:\\apps\\prog.exe", std::wstring(260, L'a').c_str()));
    EXPECT_EQ(script->asUserCalls, 0);

    const std::wstring fits(259, L'b');
    EXPECT_FALSE(QXPROCESS::SrvOpenProcessAsUser(L"C:\\apps\\prog.exe", fits.c_str()));
    EXPECT_EQ(script->asUserCalls, 1);
    EXPECT_EQ(script->asUserCommand, fits);
}

TEST_F(UserProcessTest, FirstPathStartsOnTheUserDesktopInTheProgramFolder)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* directory;
    };
    // The working directory is the path up to its last backslash; a bare name without one is
    // passed as the directory as it stands.
    const Case cases[] = {{L"C:\\apps\\sub\\prog.exe", L"C:\\apps\\sub"}, {L"prog.exe", L"prog.exe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.path)));
        auto script = InstallScript();
        EXPECT_FALSE(QXPROCESS::SrvOpenProcessAsUser(c.path, L"prog.exe /a"));
        ASSERT_EQ(script->asUserCalls, 1);
        EXPECT_EQ(script->asUserDirectory, c.directory);
        EXPECT_EQ(script->asUserDesktop, L"winsta0\\default");
        EXPECT_TRUE(script->asUserFlags & CREATE_PRESERVE_CODE_AUTHZ_LEVEL);
        EXPECT_EQ(script->asUserStartFlags & STARTF_USESHOWWINDOW, static_cast<DWORD>(STARTF_USESHOWWINDOW));
        EXPECT_EQ(script->asUserShow, SW_SHOWNORMAL);
        EXPECT_EQ(script->asUserCommand, L"prog.exe /a");
    }
    // A null program path fails outright.
    EXPECT_FALSE(QXPROCESS::SrvOpenProcessAsUser(nullptr, L"x"));
}

TEST_F(UserProcessTest, ElevatedPathCommandLineMustBeShorterThanItsBuffer)
{
    // Such command lines already fail the first path, so the elevated one is called directly.
    auto script = InstallScript();
    script->admin = true;
    // Here 512 characters are refused and 511 go through, with a profile logon and normal
    // priority; the shell start is never tried once the admin check answers yes.
    EXPECT_FALSE(QXPROCESS::CreateProcessNormalEx(L"C:\\apps\\prog.exe", std::wstring(512, L'c').c_str()));
    EXPECT_EQ(script->withTokenCalls, 0);
    EXPECT_EQ(script->shellCalls, 0);

    const std::wstring fits(511, L'd');
    EXPECT_TRUE(QXPROCESS::CreateProcessNormalEx(L"C:\\apps\\prog.exe", fits.c_str()));
    EXPECT_EQ(script->withTokenCalls, 1);
    EXPECT_EQ(script->withTokenCommand, fits);
    EXPECT_EQ(script->withTokenLogon, static_cast<DWORD>(LOGON_WITH_PROFILE));
    EXPECT_EQ(script->withTokenFlags, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(script->shellCalls, 0);
}

TEST_F(UserProcessTest, ElevatedPathReportsTheRealOutcome)
{
    LogCapture log;
    auto script = InstallScript();
    script->admin = true;
    // A failed elevated start returns false and logs its code (5 here) without trying the shell
    // start as well.
    script->withTokenResult = FALSE;
    script->withTokenError = ERROR_ACCESS_DENIED;

    EXPECT_FALSE(QXPROCESS::CreateUserProcess(L"C:\\apps\\prog.exe", L"prog.exe"));
    EXPECT_EQ(script->withTokenCalls, 1);
    EXPECT_EQ(script->shellCalls, 0);
    EXPECT_TRUE(log.Has(4, std::wstring(L"CreateProcessNormalEx failed, code=5") + AsUser));
}

TEST_F(UserProcessTest, ShellTokenIsAPrimaryToken)
{
    // Uses the real system calls; the duplicated token must be primary for a process to be started
    // with it, and the caller closes it.
    HANDLE token = QXPROCESS::DupExplorerToken();
    ASSERT_NE(token, nullptr);
    TOKEN_TYPE type{};
    DWORD size = 0;
    EXPECT_TRUE(::GetTokenInformation(token, TokenType, &type, sizeof(type), &size));
    EXPECT_EQ(type, TokenPrimary);
    ::CloseHandle(token);
}

// The handles this process holds (from the system's handle table where Wine's
// GetProcessHandleCount answers 0).
DWORD OwnHandleCount()
{
    return ProcessCounts::ReadOwn().handles;
}

// Starts cmd.exe for real and waits for the file it writes.
bool RunAndWaitForFile(const std::wstring& file)
{
    ::DeleteFileW(file.c_str());
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    const std::wstring commandLine = L"cmd.exe /c echo started> \"" + file + L"\"";
    if (!QXPROCESS::CreateUserProcess(cmd.c_str(), commandLine.c_str())) {
        return false;
    }
    // The file was deleted first, so only this start can create it; 200 polls of 50 ms give the
    // process about ten seconds.
    for (int i = 0; i < 200; ++i) {
        if (::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST_F(UserProcessTest, RealStartRunsTheProgramWithoutLeakingHandles)
{
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
    // The process id in the name keeps test processes running at once from sharing files.
    const std::wstring base = std::wstring(temp) + L"userprocess_" + std::to_wstring(::GetCurrentProcessId());

    // The first start loads what the calls need once.
    ASSERT_TRUE(RunAndWaitForFile(base + L"_0.txt"));
    // The baseline comes after the first start, so only growth across the next four starts counts
    // as a leak.
    const DWORD before = OwnHandleCount();
    ASSERT_GT(before, 0u);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(RunAndWaitForFile(base + L"_" + std::to_wstring(i) + L".txt"));
    }
    const DWORD after = OwnHandleCount();
    // A lower count passes; only an increase fails.
    EXPECT_LE(after, before);
    for (int i = 0; i <= 4; ++i) {
        ::DeleteFileW((base + L"_" + std::to_wstring(i) + L".txt").c_str());
    }
}

} // namespace
