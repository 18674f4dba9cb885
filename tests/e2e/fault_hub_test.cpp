// The hub dies in the middle of a session and a new one starts: the module reconnects and
// registers again by itself, the next drag works, and a transfer already running (it does
// not go through the hub) finishes intact.
#include "E2eFixture.h"

#include "DataObject.h"
#include "service/DragDropService.h"

#include <string>

namespace E2e {
namespace {

// How the hub names the tablet instance's registration.
constexpr char kTabletRegistered[] = "registered module 0x00000070";

class HubFaultTest : public PcToPeerTest {
protected:
    HubFaultTest() { hubAsProcess = true; }

    // Kills the hub and starts another; true once the module has registered with it.
    bool RestartHubAndWaitForModule()
    {
        KillHubProcess();
        if (!StartHubProcess()) {
            return false;
        }
        return PumpUntil([&] { return HubOutput().find(kTabletRegistered) != std::string::npos; }, 15000);
    }

    Fixture::DragResult DragFile(const std::wstring& path)
    {
        IDataObject* data = Fixture::CreateFileDataObject({path});
        EXPECT_NE(data, nullptr);
        if (data == nullptr) {
            return Fixture::DragResult();
        }
        const Fixture::DragResult drag = DragOntoDropWindow(data);
        data->Release();
        return drag;
    }
};

TEST_F(HubFaultTest, ModuleRegistersWithTheNewHubAndTheNextDragWorks)
{
    StartModule(true);
    ASSERT_TRUE(PumpUntil([&] { return HubOutput().find(kTabletRegistered) != std::string::npos; }, 10000))
        << HubOutput();
    ASSERT_TRUE(RestartHubAndWaitForModule()) << "the module did not register with the new hub\n" << HubOutput();

    // The emulator reaches the module only through the new hub's registration.
    const std::wstring path = WriteFile(L"after the restart.bin", PatternBytes(300001, 3));
    ASSERT_NO_FATAL_FAILURE(StartPeer(true, L"--scenario files --expect-files 1 --receive-dir \"" + receiveDir + L"\""));
    ASSERT_TRUE(WaitEmulatorSays("pointer is on the peer")) << EmulatorOutput();
    EXPECT_EQ(DragFile(path).hr, DRAGDROP_S_DROP);
    EXPECT_EQ(WaitEmulatorExit(30000), 0u) << EmulatorOutput();
    EXPECT_TRUE(ReadWholeFile(receiveDir + L"\\after the restart.bin") == ReadWholeFile(path)) << "content differs";
}

TEST_F(HubFaultTest, TransferRunningWhileTheHubDiesFinishes)
{
    const std::wstring path = WriteFile(L"under way.bin", PatternBytes(8u << 20, 5));
    // A slow peer: the transfer is still running when the hub goes, and after the module has
    // registered with the new one (the peer's later messages reach the module only then).
    ASSERT_NO_FATAL_FAILURE(StartPeerAndModule(true, L"--scenario files --expect-files 1 --timeout-ms 40000 "
                                                     L"--receive-delay-ms 150 --receive-dir \"" +
                                                         receiveDir + L"\""));
    ASSERT_TRUE(WaitEmulatorSays("pointer is on the peer")) << EmulatorOutput();
    ASSERT_EQ(DragFile(path).hr, DRAGDROP_S_DROP);
    ASSERT_TRUE(WaitEmulatorSays("emulator: authenticated; receiving", 15000)) << EmulatorOutput();

    ASSERT_TRUE(RestartHubAndWaitForModule()) << HubOutput();
    EXPECT_EQ(EmulatorOutput().find("emulator: receive failed"), std::string::npos) << "the transfer broke";

    EXPECT_EQ(WaitEmulatorExit(40000), 0u) << EmulatorOutput();
    EXPECT_TRUE(ReadWholeFile(receiveDir + L"\\under way.bin") == ReadWholeFile(path)) << "content differs";
    EXPECT_EQ(NewLog().find("BasicModeFileTranErrorCb"), std::string::npos) << NewLog();
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return service->dragState == Idle; }, 5000));
}

} // namespace
} // namespace E2e
