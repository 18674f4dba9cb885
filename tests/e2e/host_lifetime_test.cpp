// Hosts as Windows runs them, end to end (Wine tests: Wine enforces apartments, events and
// unloaded code as Windows does): a host on a multithreaded-apartment thread is refused; a
// host that unloads the DLL after Stop survives the exit event; one set of the exit event
// ends both the tablet's and the phone's host; and the phone instance's teardown leaves the
// tablet's drop, which waits for the peer's files, running.
#include "PeerToPcFixture.h"

#include "IPCMessageClient.h"
#include "messages/MessageIds.h"
#include "support/IpcItem.h"

#include <atomic>
#include <memory>
#include <string>

namespace E2e {
namespace {

constexpr const wchar_t* kPipe = L"\\\\.\\Pipe\\iTabrixAssistant";
constexpr const wchar_t* kExitEvent = L"Global\\QxExScreen.exe";
// The instances as targets: the tablet's (client 0x0070) and the phone's (0x00E7).
constexpr int32_t kTablet = 0x00700000;
constexpr int32_t kPhone = 0x00E70000;

// A folder held open without delete sharing: it cannot be removed while held.
class UniqueCacheHold {
public:
    ~UniqueCacheHold()
    {
        if (folder != INVALID_HANDLE_VALUE) {
            CloseHandle(folder);
        }
    }
    void Open(const std::wstring& path)
    {
        folder = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }

private:
    HANDLE folder = INVALID_HANDLE_VALUE;
};

class HostLifetimeTest : public PeerToPcTest {
protected:
    void SetUp() override
    {
        PeerToPcTest::SetUp();
        // The phone's host side: a phone instance's start-up heartbeat needs an answer, which
        // the client gives to every request.
        suite = std::make_unique<IPCMessageClient>(Msg::TARGET_HOST_PHONE >> 16, false, false, kPipe);
        ASSERT_TRUE(suite->WaitConnected(10000));
    }

    void TearDown() override
    {
        for (std::unique_ptr<ChildProcess>* host : {&tabletHost, &phoneHost}) {
            if (*host) {
                (*host)->Kill();
                if (HasFailure()) {
                    std::printf("--- host ---\n%s", (*host)->Output().c_str());
                }
            }
        }
        suite.reset();
        PeerToPcTest::TearDown();
    }

    std::unique_ptr<ChildProcess> StartHost(const std::wstring& program, const std::wstring& args)
    {
        auto host = std::make_unique<ChildProcess>();
        EXPECT_TRUE(host->Start(L"\"" + ProgramFolder() + program + L"\" " + args));
        return host;
    }

    bool WaitSays(const ChildProcess& host, const std::string& part, DWORD timeoutMs = 15000)
    {
        return PumpUntil([&] { return host.Says(part); }, timeoutMs);
    }

    // Sends to an instance and waits for its host to answer, which it does after the handler.
    bool Send(int32_t target, int32_t msgId, const std::string& body)
    {
        TagIPCMessageItem item = IpcItem(target, msgId, body);
        TagIPCMessageItemRecv reply;
        return suite->SendIPCMessage(item, msgId, reply, 30000);
    }

    std::unique_ptr<IPCMessageClient> suite;
    std::unique_ptr<ChildProcess> tabletHost;
    std::unique_ptr<ChildProcess> phoneHost;
};

TEST_F(HostLifetimeTest, AHostWhoseUiThreadIsInTheMultithreadedApartmentIsRefused)
{
    tabletHost = StartHost(L"c-host.exe", L"112 1 --mta");
    ASSERT_EQ(tabletHost->Wait(30000), 1u) << tabletHost->Output();
    const std::string said = tabletHost->Output();
    EXPECT_TRUE(tabletHost->Says("c-host: initialize 3")) << said;
    EXPECT_FALSE(tabletHost->Says("started")) << said;
    EXPECT_TRUE(tabletHost->Says("c-host: BasicDrag.dll unloaded")) << said;
    EXPECT_TRUE(WaitLog("OleInitialize failed, hr 0x80010106")) << NewLog();
}

// The loop ends by the process-exit message while the exit watch still runs; the host then
// stops, unloads the DLL and sets the exit event: no thread of the module is left to wake
// in unloaded code.
TEST_F(HostLifetimeTest, TheExitEventSetAfterTheDllIsUnloadedEndsNothingAndCrashesNothing)
{
    tabletHost = StartHost(L"c-host.exe", L"112 1 --linger-ms 1500 --exit-event-after-unload");
    ASSERT_TRUE(WaitSays(*tabletHost, "started, status 0")) << tabletHost->Output();
    ASSERT_TRUE(Send(kTablet, Msg::MSG_PROCESS_EXIT, std::string()));
    ASSERT_TRUE(PumpUntil([&] { return tabletHost->Exited(); }, 20000)) << tabletHost->Output();
    const std::string said = tabletHost->Output();
    EXPECT_EQ(tabletHost->ExitCode(), 0u) << said;
    for (const char* step : {"c-host: stop 0", "c-host: BasicDrag.dll unloaded", "c-host: exit event set", "c-host: exit 0"}) {
        EXPECT_TRUE(tabletHost->Says(step)) << step << "\n" << said;
    }
}

// The screen process sets its exit event once: the tablet's host and the phone's both end.
TEST_F(HostLifetimeTest, TheExitEventSetOnceEndsBothHosts)
{
    tabletHost = StartHost(L"host.exe", L"112 1");
    phoneHost = StartHost(L"host.exe", L"231 0");
    ASSERT_TRUE(WaitSays(*tabletHost, "host: controller 112 (tablet) started")) << tabletHost->Output();
    ASSERT_TRUE(WaitSays(*phoneHost, "host: controller 231 (phone) started")) << phoneHost->Output();
    {
        HANDLE raw = OpenEventW(EVENT_MODIFY_STATE, FALSE, kExitEvent);
        ASSERT_NE(raw, nullptr) << GetLastError();
        EXPECT_TRUE(SetEvent(raw));
        CloseHandle(raw);
    }
    for (ChildProcess* host : {tabletHost.get(), phoneHost.get()}) {
        EXPECT_TRUE(PumpUntil([&] { return host->Exited(); }, 10000)) << host->Output();
        EXPECT_TRUE(host->Says("host: exit")) << host->Output();
    }
}

// The tablet instance (in this process) waits in a drop for the peer's files, which the
// peer holds back; meanwhile the phone instance's service is torn down in its own host.
// The tablet's drop goes on and the application gets the files.
TEST_F(HostLifetimeTest, ThePhoneInstancesTeardownLeavesTheTabletsWaitingDropRunning)
{
    const std::vector<PeerFileSpec> files = {{L"kept waiting.bin", 200000}};
    MakePeerFiles(files);
    ASSERT_NO_FATAL_FAILURE(ShowTarget());
    // The phone's service exists before the drop starts.
    phoneHost = StartHost(L"host.exe", L"231 0");
    ASSERT_TRUE(WaitSays(*phoneHost, "host: controller 231 (phone) started")) << phoneHost->Output();
    ASSERT_TRUE(Send(kPhone, Msg::MSG_KEYMOUSE_CHANNEL_OPEN, "0 127.0.0.1 net-9 1 phone-key LOCALV REMOTEV\n"));
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, FileArgs(L"p2p-files") + L" --send-delay-ms 3000"));

    std::atomic<bool> phoneEnded{false};
    UniqueCacheHold cacheHold;
    WhenDragging([&] {
        DropOnTarget();
        // This process's UI thread now waits in the drop; the phone's teardown meanwhile.
        if (PollUntil([&] { return EmulatorOutput().find("before sending") != std::string::npos; }, 15000)) {
            // Both instances still share one cache folder, which a teardown empties (a fault
            // of its own): held open here, so that only the event is at stake.
            cacheHold.Open(CacheDir());
            phoneEnded = Send(kPhone, Msg::MSG_BASIC_EXIT, std::string());
        }
    });
    ASSERT_TRUE(WaitDragOutEnded(40000)) << EmulatorOutput();
    EXPECT_TRUE(phoneEnded);
    ASSERT_TRUE(target.WaitDropped(5000)) << EmulatorOutput();
    const Fixture::DropRecord record = target.Record();
    ASSERT_TRUE(record.hasFiles) << NewLog();
    ASSERT_EQ(record.paths.size(), 1u);
    EXPECT_TRUE(record.readable[0]);
    EXPECT_TRUE(record.contents[0] == ReadWholeFile(sourceDir + L"\\kept waiting.bin"));
    EXPECT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
}

} // namespace
} // namespace E2e
