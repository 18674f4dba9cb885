// The hub program: announces itself, routes between clients, and ends on its quit event.
#include "ipc_test_support.h"
#include <cstdio>

namespace ipctest {
namespace {

// The destructor kills the hub only if it is still running, so a hub that exited normally keeps
// its own exit code.
struct Child {
    ScopedHandle process;
    ScopedHandle output; // read end of the child's stdout
    ~Child()
    {
        // A failed test must not leave the hub running.
        if (process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process.get(), 3);
        }
    }
};

// Starts ipc-hub.exe with stdout and stderr both going into one anonymous pipe. The test keeps the
// read end.
bool StartHub(const std::wstring& pipe, const std::wstring& quitEvent, Child& child)
{
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof(sa);
    sa.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
        return false;
    }
    child.output.reset(readEnd);
    // The test's copy of the write end closes on return, so once the hub exits, reads on the pipe
    // end instead of blocking.
    ScopedHandle write(writeEnd);
    // The read end is kept out of the handles the child inherits.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // The quit event is passed by its name, and the hub is found on the usual search path because
    // no application name is given.
    std::wstring cmd = L"ipc-hub.exe \"" + pipe + L"\" --quit-event " + quitEvent;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "cannot start the hub (error %lu)\n", GetLastError());
        return false;
    }
    CloseHandle(pi.hThread);
    child.process.reset(pi.hProcess);
    return true;
}

// Reads the child's output until `needle` appears or the output ends.
bool ReadUntil(HANDLE output, const std::string& needle, std::string& seen)
{
    char buf[256];
    DWORD n = 0;
    while (seen.find(needle) == std::string::npos) {
        // A failed read or a zero-byte read means the output has ended, so the needle can no
        // longer appear. seen keeps all text read so far, so later calls also find needles that
        // arrived earlier.
        if (!ReadFile(output, buf, sizeof(buf), &n, nullptr) || n == 0) {
            return false;
        }
        seen.append(buf, n);
    }
    return true;
}

TEST(IpcHubProgram, RoutesUntilItsQuitEventIsSet)
{
    std::wstring pipe = UniquePipeName();
    // A named manual-reset event, unique to this process and unset until the test ends the hub.
    std::wstring quitName = L"ipc-hub-quit-" + std::to_wstring(GetCurrentProcessId());
    ScopedHandle quit(CreateEventW(nullptr, TRUE, FALSE, quitName.c_str()));
    ASSERT_NE(quit.get(), nullptr);
    Child child;
    ASSERT_TRUE(StartHub(pipe, quitName, child));

    std::string seen;
    std::string narrowPipe(pipe.begin(), pipe.end());
    // Waiting for the ready line ensures the clients connect only after the hub has announced its
    // pipe.
    ASSERT_TRUE(ReadUntil(child.output.get(), "ipc-hub ready on " + narrowPipe, seen)) << seen;

    {
        Inbox inbox;
        IPCMessageClient drag(kDrag, false, false, pipe);
        drag.RegisterMessageCallback(0x00690026, [&](TagIPCMessageItem&) { drag.SetReply("pong"); });
        IPCMessageClient host(kHostPad, false, false, pipe);
        ASSERT_TRUE(drag.WaitConnected(10000));
        ASSERT_TRUE(host.WaitConnected(10000));
        std::string reply;
        ASSERT_TRUE(Send(host, 0x00490000, 0x00690026, "ping", reply, 10000));
        EXPECT_EQ(reply, "pong");
        // No client here registered the 0x00AA target. Post still returns true, and the hub is
        // expected to report a dropped post on its output.
        EXPECT_TRUE(Post(host, 0x00AA0000, 0x00690023, ""));
        EXPECT_TRUE(ReadUntil(child.output.get(), "dropped post", seen)) << seen;
    }

    // The clients were destroyed at the end of the block above, so the hub is told to quit with no
    // client connected.
    SetEvent(quit.get());
    ASSERT_EQ(WaitForSingleObject(child.process.get(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(child.process.get(), &code);
    EXPECT_EQ(code, 0u);
    // After exit, the final line is read from what the pipe still holds.
    EXPECT_TRUE(ReadUntil(child.output.get(), "ipc-hub stopped", seen)) << seen;
}

} // namespace
} // namespace ipctest
