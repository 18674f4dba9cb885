// The receive side: the engine's start, and the drop that asks for the peer's files and,
// into the cache, waits for them.
#include "ReceiveWaitFixture.h"

#include "messages/MessageIds.h"

#include <thread>

using Receive = IncomingFixture;

// Every case first sends "cmd 2" with the receive directory. Network 0 adds one SOCKET command.
// Network 1 sends "cmd 7 close" and then a LINKBUS command whose first name differs by isPad.
// Network 2 sends only the directory. Only the network 1 cases leave transferInProcess set.
TEST_F(Receive, StartCommandOrderByNetwork)
{
    struct Case {
        uint32_t isPad;
        uint32_t network;
        std::vector<std::string> commands;
        bool inProcess;
    };
    const Case cases[] = {
        {1, 0, {"cmd 2 D:\\in", "cmd 1 SOCKET 127.0.0.1 48331"}, false},
        {1, 1,
         {"cmd 2 D:\\in", "cmd 7 close",
          "cmd 1 LINKBUS com.ondrel.dragdrop-basic-pad com.ondrel.desklinq.file-transfer-session"},
         true},
        {0, 1,
         {"cmd 2 D:\\in", "cmd 7 close",
          "cmd 1 LINKBUS com.ondrel.dragdrop-basic-phone com.ondrel.desklinq.file-transfer-session"},
         true},
        {0, 2, {"cmd 2 D:\\in"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isPad << " " << c.network);
        std::shared_ptr<DragDropService> service = Begin(c.isPad, c.network);
        ASSERT_NE(service, nullptr);
        {
            // receiveDir is set under dataLock before the start, so "cmd 2" carries D:\in.
            std::lock_guard<std::mutex> guard(service->dataLock);
            service->receiveDir = L"D:\\in";
        }
        service->ToStartTransfer();
        EXPECT_EQ(EngineCommands(), c.commands);
        EXPECT_EQ(service->transferInProcess.load(), c.inProcess);
        // Teardown and clearing the engine log let the next case compare its commands against an
        // empty list.
        DragDropService::Teardown();
        engineLog->entries.clear();
    }
}

namespace {
// The progress callbacks record their calls here as text. The list is file-wide, so each case
// clears it before starting.
std::vector<std::string> progressCalls;
void RecordStart(uint32_t isPad) { progressCalls.push_back("start " + std::to_string(isPad)); }
void RecordProgress(uint64_t total, uint64_t done, int32_t isPad)
{
    // One entry per call, in the form "total done isPad". For example, "4194305 0 1" means none of
    // 4194305 bytes is done yet, on a pad.
    progressCalls.push_back(std::to_string(total) + " " + std::to_string(done) + " " + std::to_string(isPad));
}
} // namespace

TEST_F(Receive, StartShowsProgressOnlyAboveFourMebibytes)
{
    // 4194304 is exactly 4 MiB (4 × 1024 × 1024). At that size no progress is shown. One byte more
    // shows the start and then a first report of 0 bytes done.
    for (uint64_t total : {4194304ull, 4194305ull}) {
        std::shared_ptr<DragDropService> service = Begin(1);
        ASSERT_NE(service, nullptr);
        progressCalls.clear();
        service->progressCallbacks.transferStart = &RecordStart;
        service->progressCallbacks.sendProgress = &RecordProgress;
        service->receiveTotalSize = total;
        service->ToStartTransfer();
        if (total == 4194304ull) {
            EXPECT_TRUE(progressCalls.empty());
        } else {
            // The start callback runs before the first progress report.
            EXPECT_EQ(progressCalls, (std::vector<std::string>{"start 1", "4194305 0 1"}));
        }
        DragDropService::Teardown();
    }
}

TEST_F(Receive, AsynchronousDropAsksAndReturns)
{
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    // 33 is an arbitrary marker. The drop must copy it into stopShareDragStateAtDrop.
    service->stopShareDragState = 33;
    service->asyncMode = true;

    // In async mode the drop posts its release result and returns true straight away, without
    // waiting for the files.
    EXPECT_TRUE(service->ReceiveDroppedFiles(true, L"E:\\target"));

    EXPECT_EQ(service->stopShareDragStateAtDrop.load(), 33u);
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        EXPECT_EQ(service->receiveDir, L"E:\\target");
    }
    // The only post is the release result, in its ordinary form: ReleaseBody(1, false) gives "1 =
    // = 1 0 0 =\n".
    EXPECT_EQ(Posts(), (std::vector<Posted>{
                           {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, ReleaseBody(1, false), false}}));
}

TEST_F(Receive, DesktopDropRecordsTheDropPoint)
{
    std::shared_ptr<DragDropService> service = Begin(1);
    ASSERT_NE(service, nullptr);
    service->setIconPosAfterDrop = true;
    // The virtual screen origin is 0,0, so the recorded drop point must equal the cursor's 120,80.
    disk->SetCursor({KeyMouseFixture::Pt(120, 80)});
    disk->SetMetric(SM_XVIRTUALSCREEN, 0);
    disk->SetMetric(SM_YVIRTUALSCREEN, 0);
    service->ReceiveDroppedFiles(true, L"C:\\Desktop");
    EXPECT_EQ(service->dropPointX.load(), 120);
    EXPECT_EQ(service->dropPointY.load(), 80);
}


TEST_F(ReceiveWait, ReceivesIntoTheCacheAndEndsOnFinish)
{
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    std::shared_ptr<EngineLog> log = engineLog;
    // The engine's Finished callback arrives 200 ms in and ends the wait with success.
    const bool ok = DropWhile(service, [log] {
        Sleep(200);
        Fire(log, TransferModule::SimpleFile::Finished);
    });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(service->transferCanceled);
    std::lock_guard<std::mutex> guard(service->dataLock);
    // After the drop, receiveDir is the fixture's cache folder.
    EXPECT_EQ(service->receiveDir, L"C:\\cache-dir");
}

TEST_F(ReceiveWait, EndsOnError)
{
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    {
        // The list end named a file that the failed transfer never wrote.
        std::lock_guard<std::mutex> guard(service->dataLock);
        service->cachedFilePaths = {L"C:\\cache-dir\\never-written.txt"};
    }
    std::shared_ptr<EngineLog> log = engineLog;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = DropWhile(service, [log] {
        Sleep(200);
        Fire(log, TransferModule::SimpleFile::Error);
    });
    // The error has to end the wait promptly, even though the listed file never appears.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(service->transferCanceled);
    EXPECT_EQ(service->dragState.load(), static_cast<uint32_t>(Idle));
}

TEST_F(ReceiveWait, EndsOnCancel)
{
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    // With a transfer marked open, the peer's cancel must also stop the engine's side.
    service->transferInProcess = true;
    const bool ok = DropWhile(service, [service] {
        Sleep(200);
        service->OnDragCancelTransfer("0");
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(service->transferCanceled);
}

TEST_F(ReceiveWait, EndsOnTeardown)
{
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    const bool ok = DropWhile(service, [] {
        Sleep(200);
        // Teardown from another thread ends the wait as a cancel, not as a success.
        DragDropService::Teardown();
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(service->transferCanceled);
}

TEST_F(ReceiveWait, EndsAtOnceWhenTheHostIsEnding)
{
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    service->transferInProcess = true;
    LogCapture capture;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = DropWhile(service, [] {
        Sleep(200);
        DragDropService::SetHostQuitting(true);
    });
    // The quitting flag is static, so it is cleared here before any check can fail and leave it
    // set for later tests.
    DragDropService::SetHostQuitting(false);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(ok);
    // The peer and the engine are told; no failure is shown by a host that is ending.
    ExpectEndedAsCancel(service, false, capture, L"DRAGDROP - the host is ending, cancel the drop!");
}

TEST_F(ReceiveWait, EndsAfterSilenceAndShowsTheFailure)
{
    DragDropService::SetPeerSilenceLimitMs(300);
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    LogCapture capture;
    const auto started = std::chrono::steady_clock::now();
    // Called directly with no helper thread, so nobody speaks and only the 300 ms silence limit
    // can end the wait.
    const bool ok = service->ReceiveDroppedFiles(false, L"ignored");
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(ok);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_TRUE(service->transferCanceled);
    EXPECT_EQ(service->dragState.load(), static_cast<uint32_t>(Idle));
    EXPECT_EQ(FailuresShown().load(), 1);
    // The ask goes first, then a cancel of "0" to the pad side. The engine gets only "cmd 5".
    EXPECT_EQ(Posts(), (std::vector<Posted>{
                           {Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD, ReleaseBody(1, false), false},
                           {Msg::TARGET_DRAG, Msg::MSG_CANCEL_TRANSFER_PAD, "0", false}}));
    EXPECT_EQ(EngineCommands(), (std::vector<std::string>{"cmd 5"}));
    EXPECT_TRUE(capture.Contains(L"DRAGDROP - no word from the peer for 300 ms, cancel the drop!"));
}

TEST_F(ReceiveWait, ListEndAndProgressKeepTheWaitAlive)
{
    DragDropService::SetPeerSilenceLimitMs(400);
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    // 1ull << 40 reports 1 TiB free to the disk seam.
    disk->SetFree(true, 1ull << 40);
    // A private cache folder, removed by the teardown; the file arrives before the finish.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring cache =
        std::wstring(temp) + L"incoming-wait-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(cache.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        service->cacheDir = cache;
    }
    std::shared_ptr<EngineLog> log = engineLog;
    const auto started = std::chrono::steady_clock::now();
    // The timeline is 250 ms, then the list end for a 10,000,000-byte a.txt, then 250 ms, then
    // eight reports 150 ms apart, for 1700 ms in all. Every gap is under the 400 ms limit. The
    // file is created before Finished, so the listed name exists when the drop ends.
    const bool ok = DropWhile(service, [service, log, cache] {
        Sleep(250);
        service->OnDragFileReceived(FileBody(2, 5, 0, B64Names(L"a.txt"), 10000000, "="));
        Sleep(250);
        // About 6.7 MB/s: well above the rate floor, so only silence could end the wait.
        for (int64_t done = 1000000; done <= 8000000; done += 1000000) {
            Sleep(150);
            Fire(log, TransferModule::SimpleFile::Progress, 10000000, done);
        }
        UniqueHandle file(CreateFileW((cache + L"\\a.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        file.Reset();
        Fire(log, TransferModule::SimpleFile::Finished);
    });
    EXPECT_TRUE(ok);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_EQ(FailuresShown().load(), 0);
    // No cancel was posted at any point during the drop.
    for (const Posted& p : Posts()) {
        EXPECT_NE(p.msgId, Msg::MSG_CANCEL_TRANSFER_PAD);
    }
}

TEST_F(ReceiveWait, AServerThatCannotOpenReleasesTheDropAndTellsThePeer)
{
    // Long enough that only the failure itself can end the wait early.
    DragDropService::SetPeerSilenceLimitMs(5000);
    std::shared_ptr<DragDropService> service = Dropping();
    ASSERT_NE(service, nullptr);
    disk->SetFree(true, 1ull << 40);
    LogCapture capture;
    std::shared_ptr<EngineLog> log = engineLog;
    const bool ok = DropWhile(service, [service, log] {
        Sleep(250);
        service->OnDragFileReceived(FileBody(2, 5, 0, B64Names(L"a.txt"), 10000, "="));
        Sleep(100);
        // The server failure arrives through the engine callback itself, with an error code, after
        // the list end.
        TransferModule::SimpleFile::CallbackParam failed;
        failed.kind = TransferModule::SimpleFile::ServerFailed;
        failed.errorCode = WSAEADDRINUSE;
        log->callback(failed);
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(service->transferCanceled);
    EXPECT_EQ(service->dragState.load(), static_cast<uint32_t>(Idle));
    EXPECT_EQ(FailuresShown().load(), 1);
    EXPECT_FALSE(capture.Contains(L"no word from the peer"));
    ASSERT_FALSE(Posts().empty());
    // The peer is told through an exception post on the pad side, which is the last post.
    EXPECT_EQ(Posts().back(), (Posted{Msg::TARGET_DRAG, Msg::MSG_EXCEPTION_PAD, "", false}));
}
