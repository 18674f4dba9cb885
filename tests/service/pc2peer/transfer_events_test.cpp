/*
 * Drives a DragDropService through each kind of engine event by calling the engine callback
 * directly with a hand-built CallbackParam, then checks what the service sends or posts, the user
 * notices, the log and its state fields. Each test creates the service with Start and then sets
 * the fields the handler reads, such as dragState, asyncMode and the size totals. Start's first
 * argument picks the _PAD or _PHONE message ids, and 1 gives _PAD; its second is the network type.
 * Looping tests clear the recorded posts and notices and call Teardown for each case, so every
 * case starts from a fresh instance.
 */
#include "Pc2PeerFixture.h"
#include "support/LogCapture.h"

#include "messages/MessageIds.h"

#include <string>
#include <vector>

using TransferModule::SimpleFile::CallbackParam;

class TransferEvents : public Pc2PeerFixture {
protected:
    // Builds one event from the given kind and values and calls the callback held in engineLog on
    // the test thread; fields an event does not use default to zero.
    void Fire(uint32_t kind, int64_t total = 0, int64_t done = 0, uint32_t status = 0, uint32_t error = 0)
    {
        CallbackParam param;
        param.kind = kind;
        param.totalBytes = total;
        param.doneBytes = done;
        param.statusValue = status;
        param.errorCode = error;
        engineLog->callback(param);
    }

    // Polls getFileEvent with a zero timeout, so it never blocks; it is true only while the event
    // is signalled at the moment of the call.
    static bool Signalled(DragDropService& service)
    {
        return WaitForSingleObject(service.getFileEvent.Get(), 0) == WAIT_OBJECT_0;
    }
};

// On network type 0 the statusValue 50123 is stored in serverPort and sent as the third field,
// after the sendTotalSize of 100, and the transfer is marked in progress.
TEST_F(TransferEvents, ServerStartedOverASocketSendsTheListEndWithThePort)
{
    std::shared_ptr<DragDropService> service = Start(0, 0);
    ASSERT_NE(service, nullptr);
    service->dragState = PcFileSending;
    service->sendTotalSize = 100;
    SetPaths(*service, {L"C:\\f\\a.txt"});

    Fire(TransferModule::SimpleFile::ServerStarted, 0, 0, 50123);

    EXPECT_EQ(Sends(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_FILE_NOTIFY_PHONE,
                                             "2 100 50123 = 1048576 1 0 =\n", false}}));
    EXPECT_TRUE(service->transferInProcess);
    EXPECT_EQ(service->serverPort, 50123u);
}

// On network type 1 a ServerStarted event is dropped entirely: nothing goes out, serverPort stays
// 0 and dragState is unchanged.
TEST_F(TransferEvents, ServerStartedOverTheBusChangesNothing)
{
    std::shared_ptr<DragDropService> service = Start(1, 1);
    ASSERT_NE(service, nullptr);
    service->dragState = PcFileSending;
    SetPaths(*service, {L"C:\\f\\a.txt"});

    Fire(TransferModule::SimpleFile::ServerStarted, 0, 0, 50123);

    EXPECT_TRUE(Sends().empty());
    EXPECT_TRUE(Posts().empty());
    EXPECT_FALSE(service->transferInProcess);
    EXPECT_EQ(service->serverPort, 0u);
    EXPECT_EQ(service->dragState, PcFileSending);
}

// During a receive the status value goes out as the first field of a posted release result, and
// nothing goes through the send channel.
TEST_F(TransferEvents, ServerStartedForAReceiveTellsThePeerTheServersValue)
{
    std::shared_ptr<DragDropService> service = Start(1, 0);
    ASSERT_NE(service, nullptr);
    service->dragState = PeerFileDragging;
    Fire(TransferModule::SimpleFile::ServerStarted, 0, 0, 48331);
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD,
                                             "48331 = = 1 0 0 =\n", false}}));
    EXPECT_TRUE(Sends().empty());
}

TEST_F(TransferEvents, ServerFailedDuringASendReportsTheFailureAndTellsThePeerOverEitherNetwork)
{
    // The peer holds the names and waits for the list end with the port: told at once, it
    // does not wait out its own limit.
    struct Case {
        uint32_t networkType;
        bool asyncMode;
    };
    // All four pairs of network type and asyncMode must give the same result, so the send failure
    // path depends on neither.
    const Case cases[] = {{0, false}, {0, true}, {1, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.networkType << " " << c.asyncMode);
        // The fixture lives across iterations, so the previous case's posts and notices are
        // cleared before this one runs.
        posts.clear();
        Notices::Clear();
        std::shared_ptr<DragDropService> service = Start(1, c.networkType);
        ASSERT_NE(service, nullptr);
        service->dragState = PcFileSending;
        service->asyncMode = c.asyncMode;
        LogCapture log;

        Fire(TransferModule::SimpleFile::ServerFailed, 0, 0, 0, 77);

        EXPECT_EQ(Notices::Snapshot(), std::vector<std::string>{"fail 1"});
        EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_EXCEPTION_PAD, "", false}}));
        EXPECT_EQ(service->dragState, Idle);
        EXPECT_FALSE(service->asyncMode);
        // The level 4 entry carries errorCode 77, which came in as the fifth Fire argument.
        EXPECT_TRUE(log.Has(4, L"[Screnix][DragDropService]DRAGDROP - basic mode ServerStatusChangeNotifyCb failed! "
                               L"errCode 77(DragDropService::BasicModeServerStatusChangeNotifyCb)"));
        DragDropService::Teardown();
    }
}

TEST_F(TransferEvents, ServerFailedDuringAReceiveTellsThePeerOverEitherNetwork)
{
    struct Case {
        uint32_t networkType;
        bool asyncMode;
        bool dropReleased;
    };
    // dropReleased is true exactly for the synchronous cases: only then is getFileEvent signalled
    // and transferCanceled set.
    const Case cases[] = {{0, false, true}, {0, true, false}, {1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.networkType << " " << c.asyncMode);
        posts.clear();
        Notices::Clear();
        std::shared_ptr<DragDropService> service = Start(0, c.networkType);
        ASSERT_NE(service, nullptr);
        service->dragState = PeerFileDragging;
        service->asyncMode = c.asyncMode;
        service->transferCanceled = false;
        // Reset first, so a signal seen afterwards can only come from the failure handler.
        ResetEvent(service->getFileEvent.Get());

        Fire(TransferModule::SimpleFile::ServerFailed, 0, 0, 0, 10048);

        EXPECT_EQ(Notices::Snapshot(), std::vector<std::string>{"fail 0"});
        EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_EXCEPTION_PHONE, "", false}}));
        EXPECT_EQ(Signalled(*service), c.dropReleased);
        EXPECT_EQ(service->transferCanceled.load(), c.dropReleased);
        EXPECT_EQ(service->dragState, Idle);
        EXPECT_FALSE(service->asyncMode);
        DragDropService::Teardown();
    }
}

TEST_F(TransferEvents, SendProgressShowsOnlyAboveFourMebibytesAndOnlyWhenThePercentRises)
{
    struct Case {
        uint64_t sendTotal;
        std::vector<std::string> notices;
    };
    // Both cases send the same progress events and differ only in sendTotalSize, so the
    // 4194304-byte cutoff is read from sendTotalSize, not from the event's totalBytes; a total
    // equal to the cutoff shows nothing.
    const int64_t total = 4194305;
    const Case cases[] = {
        {4194304, {}},
        {4194305, {"send 4194305 2000000 1", "send 4194305 4194305 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sendTotal);
        Notices::Clear();
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        service->dragState = PcFileSending;
        service->sendTotalSize = c.sendTotal;
        service->transferInProcess = true;

        Fire(TransferModule::SimpleFile::Progress, total, 2000000); // 47 %
        Fire(TransferModule::SimpleFile::Progress, total, 2010000); // still 47 %
        // 2000000 / 4194305 is 47.68 % and 2010000 / 4194305 is 47.92 %, the same whole percent,
        // so the second event adds no notice and leaves the transfer open.
        EXPECT_TRUE(service->transferInProcess);
        // Reaching done == total clears transferInProcess in both cases, whether or not any
        // notices were shown.
        Fire(TransferModule::SimpleFile::Progress, total, total);

        EXPECT_EQ(Notices::Snapshot(), c.notices);
        EXPECT_FALSE(service->transferInProcess);
        DragDropService::Teardown();
    }
}

TEST_F(TransferEvents, ReceiveProgressIsMeasuredAgainstTheAnnouncedSize)
{
    std::shared_ptr<DragDropService> service = Start(0);
    ASSERT_NE(service, nullptr);
    service->dragState = PeerFileDragging;
    service->receiveTotalSize = 8388608;

    // The event's totalBytes is 0, yet the percent is worked out against receiveTotalSize: 4194304
    // / 8388608 gives 50, and done is stored as receivedSize.
    Fire(TransferModule::SimpleFile::Progress, 0, 4194304);

    EXPECT_EQ(service->receivedSize, 4194304u);
    EXPECT_EQ(Notices::Snapshot(), std::vector<std::string>{"receive 8388608 4194304 0"});
    EXPECT_EQ(service->lastReceivePercent, 50u);
}

TEST_F(TransferEvents, ErrorDuringASendFailsTheTransferAndTellsThePeer)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->dragState = PcFileSending;
    service->transferInProcess = true;
    LogCapture log;

    Fire(TransferModule::SimpleFile::Error, 0, 0, 0, 13);

    EXPECT_EQ(Notices::Snapshot(), std::vector<std::string>{"fail 1"});
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_EXCEPTION_PAD, "", false}}));
    EXPECT_EQ(service->dragState, Idle);
    EXPECT_FALSE(service->transferInProcess);
    // An error during a send leaves getFileEvent unsignalled, unlike the receive error below.
    EXPECT_FALSE(Signalled(*service));
    EXPECT_TRUE(log.Has(4, L"[Screnix][DragDropService]DRAGDROP - BasicModeFileTranErrorCb, errorCode 13, "
                           L"DropState 5, AsyncMode 0(DragDropService::BasicModeFileTranErrorCb)"));
}

TEST_F(TransferEvents, ErrorDuringASynchronousReceiveReleasesTheWaitingDrop)
{
    std::shared_ptr<DragDropService> service = Start(0);
    ASSERT_NE(service, nullptr);
    service->dragState = PeerFileDragging;

    // asyncMode is not set here, and the error both signals getFileEvent and posts the phone
    // exception.
    Fire(TransferModule::SimpleFile::Error, 0, 0, 0, 2);

    EXPECT_TRUE(Signalled(*service));
    EXPECT_TRUE(Notices::Snapshot().empty()); // no transfer was open
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_EXCEPTION_PHONE, "", false}}));
    EXPECT_EQ(service->dragState, Idle);
}

// The disk filling during a receive shows the no-space notices; during a send (the peer's
// disk, not ours) and for any other error it stays a plain failure.
TEST_F(TransferEvents, DiskFullDuringAReceiveSaysNoSpace)
{
    struct Case {
        uint32_t state;
        bool async;
        uint32_t error;
        std::vector<std::string> notices;
    };
    // The Idle case with asyncMode set still shows no-space, so a receive is recognised either by
    // PeerFileDragging or by asyncMode; the dialog notice carries receiveTotalSize 9000000.
    const Case cases[] = {
        {PeerFileDragging, false, ERROR_DISK_FULL, {"nospace 1", "nospace dialog 9000000 1"}},
        {Idle, true, ERROR_DISK_FULL, {"nospace 1", "nospace dialog 9000000 1"}},
        {PeerFileDragging, false, ERROR_ACCESS_DENIED, {"fail 1"}},
        {PcFileSending, false, ERROR_DISK_FULL, {"fail 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " async " << c.async << " error " << c.error);
        Notices::Clear();
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        service->dragState = c.state;
        service->asyncMode = c.async;
        service->transferInProcess = true;
        service->receiveTotalSize = 9000000;

        Fire(TransferModule::SimpleFile::Error, 0, 0, 0, c.error);

        EXPECT_EQ(Notices::Snapshot(), c.notices);
        // Only the last post is compared, so any posts made before the exception message do not
        // affect the result.
        EXPECT_EQ(Posts().back(), (Posted{Msg::TARGET_DRAG, Msg::MSG_EXCEPTION_PAD, "", false}));
        EXPECT_EQ(service->dragState, Idle);
        DragDropService::Teardown();
    }
}

TEST_F(TransferEvents, FinishedSendReportsEachLeftOutReason)
{
    struct Case {
        bool directory;
        bool inaccessible;
        bool unsupported;
        std::vector<std::string> notices;
    };
    // When all three reasons apply, their notices come in a fixed order: folder, then inaccessible
    // (result 2), then unsupported (result 1).
    const Case cases[] = {
        {false, false, false, {}},
        {true, false, false, {"folder 0"}},
        {false, true, false, {"result 2"}},
        {false, false, true, {"result 1"}},
        {true, true, true, {"folder 0", "result 2", "result 1"}},
    };
    for (const Case& c : cases) {
        Notices::Clear();
        std::shared_ptr<DragDropService> service = Start(1);
        ASSERT_NE(service, nullptr);
        service->dragState = PcFileSending;
        {
            std::lock_guard<std::mutex> guard(service->dataLock);
            if (c.directory) {
                service->noSupportDirFiles = {L"dir"};
            }
            if (c.inaccessible) {
                service->inaccessibleFiles = {L"gone.txt"};
            }
        }
        service->containsUnsupportedFile = c.unsupported;

        Fire(TransferModule::SimpleFile::Finished);

        EXPECT_EQ(Notices::Snapshot(), c.notices);
        EXPECT_EQ(service->dragState, Idle);
        DragDropService::Teardown();
    }
}

TEST_F(TransferEvents, FinishedSynchronousReceiveReleasesTheDropAndAnAsynchronousOneOnlyResets)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->dragState = PeerFileDragging;
    Fire(TransferModule::SimpleFile::Finished);
    EXPECT_TRUE(Signalled(*service));
    EXPECT_EQ(service->dragState, Idle);

    // The same instance is reused; with asyncMode set, the finish neither signals the drop nor
    // reports the left-out directory, so left-out reasons are only shown for sends.
    service->dragState = PeerFileDragging;
    service->asyncMode = true;
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        service->noSupportDirFiles = {L"dir"};
    }
    Fire(TransferModule::SimpleFile::Finished);
    EXPECT_FALSE(Signalled(*service));
    EXPECT_FALSE(service->asyncMode);
    EXPECT_EQ(service->dragState, Idle);
    EXPECT_TRUE(Notices::Snapshot().empty());
}

TEST_F(TransferEvents, KindsWithoutAMeaningHereAreIgnored)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->dragState = PcFileSending;
    service->transferInProcess = true;
    // These kinds carry nonzero sizes, status and error, yet none of them changes the state or
    // sends or posts anything.
    for (uint32_t kind : {2u, 3u, 4u, 5u, 6u, 11u}) {
        Fire(kind, 10, 10, 1, 1);
    }
    EXPECT_EQ(service->dragState, PcFileSending);
    EXPECT_TRUE(service->transferInProcess);
    EXPECT_TRUE(Posts().empty());
    EXPECT_TRUE(Sends().empty());
}
