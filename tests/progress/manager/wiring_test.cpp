// Through the real controller and channel: the callbacks the service installs and the
// progress program's ready notice reach the progress manager.
#include "ProgressFixture.h"
#include "SignedFixtures.h"
#include "controller/ControllerFixture.h"

#include "progress/FileDragDlgMgr.h"

namespace {

// Me() shifts this id left by 16 to form the address the tests post to: 0x70 << 16 = 0x700000.
constexpr int kClientId = 0x70;
constexpr int kIsPad = 1;

class ProgressWiring : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        StartPeer(kIsPad);
        for (int32_t id : {Msg::MSG_PROGRESS_PERCENT, Msg::MSG_PROGRESS_START}) {
            // The peer's callbacks are registered before the controller starts, so no progress or
            // start message is missed. The body is copied by bodyLength, and the last field
            // records whether a body came at all.
            peer->RegisterMessageCallback(id, [this](TagIPCMessageItem& item) {
                std::lock_guard<std::mutex> guard(lock);
                seen.push_back({item.msgId, item.source, item.target,
                                item.body ? std::string(item.body, static_cast<size_t>(item.bodyLength)) : std::string(),
                                item.flag, item.body != nullptr});
            });
        }
        // The service instance is fetched only after the controller has started and the key/mouse
        // channel is open.
        StartController(kClientId, kIsPad);
        ASSERT_TRUE(WaitSeen(Msg::MSG_CONTROLLER_STARTED));
        ASSERT_TRUE(Post(Me(), Msg::MSG_KEYMOUSE_CHANNEL_OPEN, "0 127.0.0.1 net-7 1 s3cr3t-key LOCALV REMOTEV\n"));
        ASSERT_TRUE(WaitSeen(Msg::MSG_KEYMOUSE_CHANNEL_OPEN));
        service = DragDropService::GetInstance();
        ASSERT_NE(service, nullptr);

        // The seam's process creation only counts each call and fails with
        // ERROR_PRIVILEGE_NOT_HELD. The test reads that count as the number of starts.
        auto seam = std::make_shared<QXPROCESS::ProcessSeam>();
        seam->createProcessAsUser = [this](HANDLE, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, STARTUPINFOW*,
                                           PROCESS_INFORMATION*) {
            ++starts;
            SetLastError(ERROR_PRIVILEGE_NOT_HELD);
            return FALSE;
        };
        seam->isRunAsAdmin = [] { return false; };
        seam->shellExecute = [](LPCWSTR, LPCWSTR) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42)); };
        QXPROCESS::InstallProcessSeam(seam);
        folder = MakeTempFolder(L"progress_wiring_");
        FileDragDlgMgr::SetProgramFolder(folder);
    }

    // The service is released and the controller torn down before the program folder and seam are
    // reset, so a start set off by teardown still meets the recording seam and this folder.
    void TearDown() override
    {
        // The teardown reports a transfer still running as failed, which may start the
        // program: it must meet the recording starter and this test's folder.
        service.reset();
        ControllerFixture::TearDown();
        FileDragDlgMgr::SetProgramFolder(L"");
        QXPROCESS::InstallProcessSeam(nullptr);
        RemoveFolder(folder);
    }

    int32_t Me() const { return kClientId << 16; }

    std::shared_ptr<DragDropService> service;
    std::wstring folder;
    // The counter is atomic and is incremented inside the seam's process-creation callback.
    std::atomic<int> starts{0};
};

TEST_F(ProgressWiring, TheProgramsReadyNoticeReleasesTheTransfersProgress)
{
    REQUIRE_SIGNED_FIXTURES();
    // Only a program that passes the publisher check is started.
    ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"progress-fixtures\\device\\DragFileProgress.exe").c_str(),
                          (folder + L"\\DragFileProgress.exe").c_str(), FALSE));
    // The copied program passes the publisher check, so this start reaches the seam exactly once.
    FileDragDlgMgr::StartDragProgress(L"DragFileProgress.exe 1 DragFilePrecent");
    ASSERT_EQ(starts.load(), 1);

    // A sending transfer's progress event, as the engine reports it.
    constexpr int64_t total = 10 * 1024 * 1024;
    // Marking the service as sending with a known total makes the engine's progress event count as
    // a send-progress report.
    service->dragState = PcFileSending;
    service->sendTotalSize = total;
    TransferModule::SimpleFile::CallbackParam event;
    event.kind = TransferModule::SimpleFile::Progress;
    event.totalBytes = total;
    event.doneBytes = total / 4;
    const ULONGLONG reported = GetTickCount64();
    ASSERT_TRUE(static_cast<bool>(engineLog->callback));
    // The progress event goes through the callback the service installed with the engine: 10 MiB
    // total with a quarter done.
    engineLog->callback(event);

    EXPECT_FALSE(WaitSeen(Msg::MSG_PROGRESS_PERCENT, nullptr, 800)) << "sent before the program was ready";
    // The empty ready notice is posted to this client's own address, as the program would send it.
    ASSERT_TRUE(Post(Me(), Msg::MSG_PROGRESS_READY, std::string()));
    // Released by the notice, before the 5 s limit would release it.
    const ULONGLONG limit = reported + 4500;
    const ULONGLONG now = GetTickCount64();
    Seen report{};
    ASSERT_TRUE(WaitSeen(Msg::MSG_PROGRESS_PERCENT, &report, static_cast<DWORD>(limit > now ? limit - now : 0)));
    EXPECT_EQ(report.target, Msg::TARGET_PROGRESS);
    // 10 × 1024 × 1024 is 10485760 and a quarter of it is 2621440, so the body is "10485760
    // 2621440 1\n".
    EXPECT_EQ(report.body, std::to_string(total) + " " + std::to_string(total / 4) + " 1\n");
    EXPECT_TRUE(report.flag);
    // The service is put back to idle so the teardown does not find a running transfer to report
    // as failed.
    service->dragState = Idle;
}

TEST_F(ProgressWiring, TheTransferStartCallbackTellsARunningProgram)
{
    ProgressWindow window(L"DragProgressPad");
    ASSERT_NE(service->progressCallbacks.transferStart, nullptr);
    service->progressCallbacks.transferStart(kIsPad);
    Seen start{};
    ASSERT_TRUE(WaitSeen(Msg::MSG_PROGRESS_START, &start));
    EXPECT_EQ(start.target, Msg::TARGET_PROGRESS);
    EXPECT_EQ(start.body, "1\n");
    EXPECT_EQ(starts.load(), 0);
}

} // namespace
