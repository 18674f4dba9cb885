// Teardown in every state, end to end: a tablet host (host.exe, its own process) is brought
// into a state by the peer emulator and this process (the user's hand, the other
// applications), then ended one of three ways: the basic exit (the service goes, the host
// stays), the process exit, or the screen process's exit event (the host goes). Each ends
// within its bound with no crash, and the next service of the same host (or the host
// started again) works. Each case prints one "teardown:" line that scripts/teardown-loop
// counts over many rounds.
#include "FaultChecks.h"
#include "PeerToPcFixture.h"

#include "DataObject.h"
#include "IPCMessageClient.h"
#include "ProgressWindowReader.h"
#include "messages/MessageIds.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

namespace E2e {
namespace {

enum class State { PcSending, DropWaiting, DraggingOut, ProgressOpen, ResultDialog };
enum class Way { BasicExit, ProcessExit, ExitEvent };

const char* StateName(State state)
{
    switch (state) {
    case State::PcSending: return "PcSending";
    case State::DropWaiting: return "DropWaiting";
    case State::DraggingOut: return "DraggingOut";
    case State::ProgressOpen: return "ProgressOpen";
    case State::ResultDialog: return "ResultDialog";
    }
    return "?";
}

const char* WayName(Way way)
{
    switch (way) {
    case Way::BasicExit: return "BasicExit";
    case Way::ProcessExit: return "ProcessExit";
    case Way::ExitEvent: return "ExitEvent";
    }
    return "?";
}

// Bounds: the service's teardown, and a host's exit after it was asked to quit.
constexpr DWORD kServiceBoundMs = 5000;
constexpr DWORD kHostBoundMs = 8000;
// A module number no tool uses: this process's own client, which sends the end messages.
constexpr int32_t kTestModule = 0x0033;
// The tablet instance (client 0x0070) as a target.
constexpr int32_t kTabletInstance = 0x00700000;

bool HostDialogShown(DWORD processId)
{
    struct Search {
        DWORD processId;
        bool found;
    } search{processId, false};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner == s->processId && IsWindowVisible(window) && std::wstring(name) == L"FileDragDlg") {
                s->found = true;
            }
            return !s->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class TeardownTest : public PeerToPcTest, public ::testing::WithParamInterface<std::tuple<State, Way>> {
protected:
    void TearDown() override
    {
        if (hand.joinable()) {
            hand.join();
        }
        Fixture::ReleaseLeftIfHeld();
        endClient.reset();
        host.reset();
        progtest::EndProgramOf(progtest::FindProgressWindow(L"DragProgressPad"));
        PeerToPcTest::TearDown();
    }

    void StartHost()
    {
        host = std::make_unique<ChildProcess>();
        ASSERT_TRUE(host->Start(L"\"" + ProgramFolder() + L"host.exe\" 112 1"));
        ASSERT_TRUE(PumpUntil([&] { return host->Output().find("started") != std::string::npos; }, 15000));
    }

    DWORD HostId() const { return GetProcessId(host->Handle()); }

    // Runs the PC-to-peer drag of `paths` from this process onto the host's drop window.
    void DragOntoHost(const std::vector<std::wstring>& paths)
    {
        ASSERT_TRUE(WaitEmulatorSays("pointer is on the peer")) << EmulatorOutput();
        IDataObject* data = Fixture::CreateFileDataObject(paths);
        ASSERT_NE(data, nullptr);
        const Fixture::DragResult drag = DragOntoDropWindow(data);
        data->Release();
        ASSERT_EQ(drag.hr, DRAGDROP_S_DROP);
    }

    // The hand of a peer-to-PC drag whose loop runs in the host: once the peer has sent its
    // list start, over the target, and let go or not.
    void HandOverTarget(bool letGo)
    {
        hand = std::thread([this, letGo] {
            if (!PollUntil([&] { return EmulatorOutput().find("with its shadow") != std::string::npos; }, 20000)) {
                return;
            }
            Sleep(1000);
            Fixture::GlideCursor(target.Center(), 12, [] { Sleep(30); });
            Sleep(300);
            if (letGo) {
                mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
            }
            handDone = true;
        });
    }

    void BringInto(State state)
    {
        const std::wstring receive = L" --receive-dir \"" + receiveDir + L"\"";
        switch (state) {
        case State::PcSending:
        case State::ProgressOpen: {
            // Read slowly; over the progress threshold for the progress window.
            const size_t size = state == State::PcSending ? (3u << 20) : (12u << 20);
            const std::wstring path = WriteFile(L"moving.bin", PatternBytes(size, 4));
            ASSERT_NO_FATAL_FAILURE(StartPeer(true, L"--scenario files --timeout-ms 60000 --receive-delay-ms 150" + receive));
            ASSERT_NO_FATAL_FAILURE(StartHost());
            ASSERT_NO_FATAL_FAILURE(DragOntoHost({path}));
            ASSERT_TRUE(WaitEmulatorSays("emulator: authenticated; receiving", 15000)) << EmulatorOutput();
            if (state == State::ProgressOpen) {
                ASSERT_NE(progtest::WaitForProgressWindow(L"DragProgressPad", 15000), nullptr);
            }
            break;
        }
        case State::ResultDialog: {
            // A folder is left out of the send: the finish shows the folder dialog.
            const std::wstring file = WriteFile(L"kept.txt", "sent");
            const std::wstring folder = MakeFolder(L"a folder");
            ASSERT_NO_FATAL_FAILURE(StartPeer(true, L"--scenario files --expect-files 1" + receive));
            ASSERT_NO_FATAL_FAILURE(StartHost());
            ASSERT_NO_FATAL_FAILURE(DragOntoHost({file, folder}));
            ASSERT_TRUE(PumpUntil([&] { return HostDialogShown(HostId()); }, 20000)) << "no result dialog";
            break;
        }
        case State::DropWaiting:
        case State::DraggingOut: {
            MakePeerFiles({{L"waiting.bin", 200000}});
            ASSERT_NO_FATAL_FAILURE(ShowTarget());
            const bool drop = state == State::DropWaiting;
            // Dropped on an application, the host waits for files the peer holds back.
            ASSERT_NO_FATAL_FAILURE(
                StartPeer(true, FileArgs(L"p2p-files") + L" --timeout-ms 60000 --send-delay-ms 40000"));
            ASSERT_NO_FATAL_FAILURE(StartHost());
            HandOverTarget(drop);
            if (drop) {
                ASSERT_TRUE(WaitEmulatorSays("waiting 40000 ms before sending", 30000)) << EmulatorOutput();
            } else {
                ASSERT_TRUE(PumpUntil([&] { return handDone.load(); }, 30000)) << EmulatorOutput();
            }
            break;
        }
        }
    }

    // Ends the host or its service; the time it took.
    DWORD End(Way way)
    {
        const ULONGLONG start = GetTickCount64();
        if (way == Way::ExitEvent) {
            HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"Global\\QxExScreen.exe");
            EXPECT_NE(event, nullptr);
            if (event) {
                SetEvent(event);
                CloseHandle(event);
            }
        } else {
            endClient = std::make_unique<IPCMessageClient>(kTestModule, false, false, L"\\\\.\\Pipe\\iTabrixAssistant");
            EXPECT_TRUE(endClient->WaitConnected(5000));
            TagIPCMessageItem item;
            item.target = kTabletInstance;
            item.msgId = way == Way::BasicExit ? Msg::MSG_BASIC_EXIT : Msg::MSG_PROCESS_EXIT;
            TagIPCMessageItemRecv reply;
            // The host answers after its handler returns: after the whole teardown.
            EXPECT_TRUE(endClient->SendIPCMessage(item, item.msgId, reply, 30000));
        }
        if (way != Way::BasicExit) {
            EXPECT_TRUE(PumpUntil([&] { return host->Exited(); }, 30000)) << "the host did not end";
        }
        return static_cast<DWORD>(GetTickCount64() - start);
    }

    // The next service of the same host (or the host started again) works.
    void ExpectNextServiceWorks(Way way)
    {
        if (way != Way::BasicExit) {
            ASSERT_NO_FATAL_FAILURE(StartHost());
        }
        ASSERT_NO_FATAL_FAILURE(StartPeer(true, L"--scenario handshake --host-running"));
        EXPECT_EQ(WaitEmulatorExit(30000), 0u) << EmulatorOutput();
    }

    std::unique_ptr<ChildProcess> host;
    std::unique_ptr<IPCMessageClient> endClient;
    std::thread hand;
};

TEST_P(TeardownTest, EndsWithinItsBoundAndTheNextServiceWorks)
{
    const State state = std::get<0>(GetParam());
    const Way way = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(BringInto(state));
    ASSERT_FALSE(host->Exited()) << host->Output();

    const DWORD took = End(way);
    Fixture::ReleaseLeftIfHeld();
    KillEmulator();
    const bool crashed = way == Way::BasicExit ? host->Exited() : host->ExitCode() != 0;
    std::printf("teardown: state=%s way=%s ms=%lu crash=%d\n", StateName(state), WayName(way),
                static_cast<unsigned long>(took), crashed ? 1 : 0);
    EXPECT_FALSE(crashed) << "host exit code " << host->ExitCode() << "\n" << host->Output();
    if (way == Way::BasicExit) {
        EXPECT_LT(took, kServiceBoundMs);
    } else {
        EXPECT_LT(took, kHostBoundMs);
        EXPECT_NE(host->Output().find("host: exit"), std::string::npos) << host->Output();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectNextServiceWorks(way));
}

INSTANTIATE_TEST_SUITE_P(
    EveryState, TeardownTest,
    ::testing::Combine(::testing::Values(State::PcSending, State::DropWaiting, State::DraggingOut, State::ProgressOpen,
                                         State::ResultDialog),
                       ::testing::Values(Way::BasicExit, Way::ProcessExit, Way::ExitEvent)),
    [](const ::testing::TestParamInfo<std::tuple<State, Way>>& info) {
        return std::string(StateName(std::get<0>(info.param))) + "_" + WayName(std::get<1>(info.param));
    });

// The phone host's one heartbeat at start goes unanswered (no host side on the hub): the
// host ends by itself, cleanly, and starts normally once someone answers.
class HeartbeatTest : public PcToPeerTest {};

TEST_F(HeartbeatTest, UnansweredHeartbeatEndsThePhoneHostAndTheNextStartWorks)
{
    ChildProcess lonely;
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(lonely.Start(L"\"" + ProgramFolder() + L"host.exe\" 231 0"));
    ASSERT_TRUE(PumpUntil([&] { return lonely.Exited(); }, 15000)) << lonely.Output();
    const DWORD took = static_cast<DWORD>(GetTickCount64() - start);
    const bool crashed = lonely.ExitCode() != 0;
    std::printf("teardown: state=Start way=Heartbeat ms=%lu crash=%d\n", static_cast<unsigned long>(took),
                crashed ? 1 : 0);
    EXPECT_FALSE(crashed) << lonely.Output();
    EXPECT_NE(lonely.Output().find("host: exit"), std::string::npos) << lonely.Output();
    EXPECT_TRUE(WaitLog("Source HeartBeat fail, process exit")) << NewLog();

    const std::string failed = "Source HeartBeat fail";
    auto failures = [&] {
        const std::string log = NewLog();
        size_t count = 0;
        for (size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) {
            ++count;
        }
        return count;
    };
    const size_t failuresBefore = failures();
    ASSERT_NO_FATAL_FAILURE(StartPeer(false, L"--scenario handshake"));
    ChildProcess answered;
    ASSERT_TRUE(answered.Start(L"\"" + ProgramFolder() + L"host.exe\" 231 0"));
    EXPECT_EQ(WaitEmulatorExit(30000), 0u) << EmulatorOutput();
    // The handshake ends the host with its process-exit message, which may arrive before
    // this test looks: judge by how it ended, not by whether it still runs.
    ASSERT_TRUE(PumpUntil([&] { return answered.Exited(); }, 15000)) << answered.Output();
    EXPECT_EQ(answered.ExitCode(), 0u) << answered.Output();
    EXPECT_TRUE(WaitLog("recv process exit msg")) << NewLog();
    EXPECT_EQ(failures(), failuresBefore) << NewLog();
}

} // namespace
} // namespace E2e
