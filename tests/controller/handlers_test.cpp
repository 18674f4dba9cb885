// The incoming messages through the real channel: acks, relays and stored values, for
// both instance kinds.
#include "ControllerFixture.h"
#include "support/LogCapture.h"

#include "SecurityEncryptUtil.h"

namespace {

// The same pair as the start tests: the id is shifted into the upper 16 bits, and a nonzero isPad
// means a pad.
struct Kind {
    int clientId;
    int isPad;
};

class Handlers : public ControllerFixture, public ::testing::WithParamInterface<Kind> {
protected:
    // Drains the start-up traffic, the started message always and the heartbeat only for a phone,
    // so the later WaitSeen and TakeAll calls see only what each test posts.
    void SetUp() override
    {
        ControllerFixture::SetUp();
        kind = GetParam();
        StartPeer(kind.isPad);
        StartController(kind.clientId, kind.isPad);
        ASSERT_TRUE(WaitSeen(Msg::MSG_CONTROLLER_STARTED));
        if (kind.isPad == 0) {
            ASSERT_TRUE(WaitSeen(Msg::MSG_HEARTBEAT));
        }
    }

    // For client 231 this is 231 << 16 = 15138816.
    int32_t Me() const { return kind.clientId << 16; }
    int32_t Host() const { return kind.isPad != 0 ? Msg::TARGET_HOST_PAD : Msg::TARGET_HOST_PHONE; }
    // The two kinds relay under different message ids, so each row names both and this picks the
    // one for the current kind.
    int32_t ById(int32_t pad, int32_t phone) const { return kind.isPad != 0 ? pad : phone; }

    // Everything posted before this has been handled once its ack is back.
    void Marker()
    {
        // Only valid once the service exists: before it, START_SHARE gets no ack and this wait
        // would fail.
        ASSERT_TRUE(Post(Me(), Msg::MSG_START_SHARE, "1"));
        ASSERT_TRUE(WaitSeen(Msg::MSG_START_SHARE));
    }

    // Body tokens in order: network type, local ip, network id, challenge flag, session key, local
    // vector, remote vector. The service is read back from the singleton after the ack, so a
    // second call returns whatever service already exists.
    std::shared_ptr<DragDropService> OpenChannel(int networkType = 0)
    {
        const std::string body = std::to_string(networkType) + " 127.0.0.1 net-7 1 s3cr3t-key LOCALV REMOTEV\n";
        EXPECT_TRUE(Post(Me(), Msg::MSG_KEYMOUSE_CHANNEL_OPEN, body));
        Seen ack{};
        EXPECT_TRUE(WaitSeen(Msg::MSG_KEYMOUSE_CHANNEL_OPEN, &ack));
        EXPECT_EQ(ack.target, Host());
        EXPECT_FALSE(ack.hadBody);
        return DragDropService::GetInstance();
    }

    Kind kind{};
};

TEST_P(Handlers, AChannelOpenWithoutBodyDoesNothing)
{
    // Seeding a known key shows that an empty body leaves the security state untouched.
    SecurityEncryptUtil::GetInstance()->SetSessionKey("before");
    ASSERT_TRUE(Post(Me(), Msg::MSG_KEYMOUSE_CHANNEL_OPEN, std::string()));
    // Without a service, START_SHARE is not acked, so the basic exit's ack is the point after
    // which everything earlier has been handled.
    ASSERT_TRUE(Post(Me(), Msg::MSG_BASIC_EXIT, std::string()));
    ASSERT_TRUE(WaitSeen(Msg::MSG_BASIC_EXIT));
    EXPECT_FALSE(WaitSeen(Msg::MSG_KEYMOUSE_CHANNEL_OPEN, nullptr, 0));
    EXPECT_EQ(DragDropService::GetInstance(), nullptr);
    EXPECT_EQ(SecurityEncryptUtil::GetInstance()->GetSessionKey(), "before");
}

TEST_P(Handlers, AChannelOpenCreatesTheServiceOnceAndHandsOverTheSessionSecurity)
{
    LogCapture log;
    std::shared_ptr<DragDropService> service = OpenChannel(1);
    ASSERT_NE(service, nullptr);
    // The type comes from the first token; isPad is kept as an unsigned copy of the kind's value,
    // so a pad gives 1u and a phone 0u.
    EXPECT_EQ(service->networkType, 1u);
    EXPECT_EQ(service->isPad, static_cast<uint32_t>(kind.isPad));
    EXPECT_EQ(service->localIp, L"127.0.0.1");
    SecurityEncryptUtil* security = SecurityEncryptUtil::GetInstance();
    EXPECT_EQ(security->GetSessionKey(), "s3cr3t-key");
    EXPECT_TRUE(security->IsSupportChallengeResponse());
    EXPECT_EQ(security->GetLocalRandomVector(), "LOCALV");
    EXPECT_EQ(security->GetRemoteRandomVector(), "REMOTEV");
    // The level-3 line carries the type, ip and network id, and the next check shows that no part
    // of the key reaches any log line.
    EXPECT_TRUE(log.Has(3, L"[Screnix][BasicDragController]OnRecvKeymouseChannelOpenMsg networkType:1, "
                           L"localIp:127.0.0.1, netWorkId:net-7"
                           L"(Ordo::Exp::BasicDragController::Impl::OnRecvKeymouseChannelOpenMsg)"));
    EXPECT_FALSE(log.Contains(L"s3cr3t"));

    // A second channel-open acks again and changes nothing.
    ASSERT_EQ(OpenChannel(0), service);
    EXPECT_EQ(service->networkType, 1u);
}

TEST_P(Handlers, TheSessionKeyIsTheFifthTokenReadInPlace)
{
    struct Case {
        const char* body;
        const char* key;
        const char* localVector;
        const char* remoteVector;
    };
    const Case cases[] = {
        {"0 127.0.0.1 net-7 1\tk3y\nL R", "k3y", "L", "R"},         // any whitespace separates
        {"0 127.0.0.1 net-7 1 k3y", "k3y", "", ""},                  // the vectors missing
        {"0 127.0.0.1 net-7 1   ", "", "", ""},                     // the key missing
        {"0 127.0.0.1 net-7 x k3y L R", "", "", ""},                // a bad flag: nothing after it is read
        {"0 127.0.0.1 net-7 1 k3y LOCALV REMOTEV\n", "k3y", "LOCALV", "REMOTEV"},
    };
    SecurityEncryptUtil* security = SecurityEncryptUtil::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Resetting to "before" each time means a case that expects an empty key proves the
        // handler wrote it empty rather than left it alone.
        security->SetSessionKey("before");
        ASSERT_TRUE(Post(Me(), Msg::MSG_KEYMOUSE_CHANNEL_OPEN, c.body));
        // Every case is acked, even those whose flag or key is bad, before the stored values are
        // compared.
        ASSERT_TRUE(WaitSeen(Msg::MSG_KEYMOUSE_CHANNEL_OPEN));
        EXPECT_EQ(security->GetSessionKey(), c.key);
        EXPECT_EQ(security->GetLocalRandomVector(), c.localVector);
        EXPECT_EQ(security->GetRemoteRandomVector(), c.remoteVector);
    }
}

TEST_P(Handlers, MessagesThatNeedTheServiceAreIgnoredBeforeIt)
{
    // The body is junk on purpose: without a service these ids must give no ack and no relay,
    // whatever they carry.
    for (int32_t id : {Msg::MSG_START_SHARE, Msg::MSG_STOP_SHARE, Msg::MSG_KEYMOUSE_CALLBACK}) {
        ASSERT_TRUE(Post(Me(), id, "1 2 3 4 x 5"));
    }
    // With a service, this message would send a file notify with body 4, as the relay row below
    // shows.
    ASSERT_TRUE(Post(Me(), Msg::MSG_NOTIFY_DRAG_FILE_NOT_SUPPORT, std::string()));
    ASSERT_TRUE(Post(Me(), Msg::MSG_BASIC_EXIT, std::string()));
    Seen ack{};
    ASSERT_TRUE(WaitSeen(Msg::MSG_BASIC_EXIT, &ack));
    EXPECT_EQ(ack.target, Host());
    // Anything still recorded after the exit's ack means an ignored message produced traffic; the
    // first such id is printed in hex.
    std::vector<Seen> rest = TakeAll();
    EXPECT_TRUE(rest.empty()) << "first unexpected id " << std::hex << (rest.empty() ? 0 : rest[0].msgId);
}

// One message case: what to post, state to set on the service first, the ids and target of any
// relayed message, whether the posted id is acked back to the host, and checks on the service once
// it is handled.
struct Row {
    const char* name;
    int32_t id;
    std::string body;
    std::function<void(DragDropService&)> before;
    int32_t padId; // 0: nothing is sent but the ack, if any
    int32_t phoneId;
    int32_t target; // 0: the notify target by kind
    std::string sentBody;
    bool acked;
    std::function<void(DragDropService&)> check;
};

TEST_P(Handlers, EachMessageDoesItsWork)
{
    auto nothing = [](DragDropService&) {};
    // Some relays rewrite their bodies. The transfer body "YQ== 10 512 1 i" goes out as "2 10 0
    // YQ== 512 1 0 i", session info gains a leading 3 and two zeros, not-supported sends "4\n",
    // and no-space "123" gains a newline. MSG_DRAG_CANCEL_TRANSFER appears twice: with
    // transferInProcess it goes to the drag target, and with justTransitFromPC it goes back as a
    // notify message.
    const std::vector<Row> rows = {
        {"start share", Msg::MSG_START_SHARE, "1", nothing, 0, 0, 0, "", true, nothing},
        {"stop share", Msg::MSG_STOP_SHARE, "0 0 0 0 = 0", nothing, 0, 0, 0, "", true, nothing},
        {"key-mouse callback", Msg::MSG_KEYMOUSE_CALLBACK, "POST_START 0", nothing, 0, 0, 0, "", true, nothing},
        {"file info", Msg::MSG_NOTIFY_FILE_INFO, "YS50eHQ= 5\n", nothing, 0, 0, 0, "", false,
         [](DragDropService& s) {
             EXPECT_EQ(s.fileInfo, "YS50eHQ=");
             EXPECT_EQ(s.fileInfoCount, 5u);
         }},
        {"text info", Msg::MSG_NOTIFY_TEXT_INFO, "3 info\n", nothing, 0, 0, 0, "", false,
         [](DragDropService& s) {
             EXPECT_EQ(s.textInfoCount, 3u);
             EXPECT_EQ(s.textInfo, "info");
         }},
        {"mirror drag", Msg::MSG_NOTIFY_DRAG_FROM_MIRROR, "100 2 inf\n", nothing, 0, 0, 0, "", false,
         [](DragDropService& s) {
             EXPECT_TRUE(s.dragFromMirror);
             EXPECT_EQ(s.mirrorDragSize, 100u);
             EXPECT_EQ(s.mirrorDragCount, 2u);
         }},
        {"mirror drag end", Msg::MSG_NOTIFY_DRAG_END_MIRROR, "", [](DragDropService& s) { s.dragFromMirror = true; }, 0,
         0, 0, "", false, [](DragDropService& s) { EXPECT_FALSE(s.dragFromMirror); }},
        {"release relay", Msg::MSG_NOTIFY_DRAG_RELEASE, "1 a b 2 3 4 t\n", nothing, Msg::MSG_DRAG_RELEASE_RESULT_PAD,
         Msg::MSG_DRAG_RELEASE_RESULT_PHONE, Msg::TARGET_DRAG, "1 a b 2 3 4 t\n", false,
         [](DragDropService& s) { EXPECT_TRUE(s.justTransitFromPC); }},
        {"transfer relay", Msg::MSG_NOTIFY_DRAG_TRANSFER, "YQ== 10 512 1 i\n", nothing, Msg::MSG_FILE_NOTIFY_PAD,
         Msg::MSG_FILE_NOTIFY_PHONE, Msg::TARGET_DRAG, "2 10 0 YQ== 512 1 0 i\n", false, nothing},
        {"session info relay", Msg::MSG_NOTIFY_SESSION_INFO, "n i 64 t\n", nothing, Msg::MSG_DRAG_RELEASE_RESULT_PAD,
         Msg::MSG_DRAG_RELEASE_RESULT_PHONE, Msg::TARGET_DRAG, "3 n i 0 0 64 t\n", false, nothing},
        {"no space relay", Msg::MSG_NOTIFY_DRAG_NO_SPACE, "10\n", nothing, Msg::MSG_NO_SPACE_PAD,
         Msg::MSG_NO_SPACE_PHONE, Msg::TARGET_DRAG, "10\n", false, nothing},
        {"cancel relay", Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, "2\n", nothing, Msg::MSG_CANCEL_TRANSFER_PAD,
         Msg::MSG_CANCEL_TRANSFER_PHONE, Msg::TARGET_DRAG, "2\n", false, nothing},
        {"exception relay", Msg::MSG_NOTIFY_DRAG_EXCEPTION, "", nothing, Msg::MSG_EXCEPTION_PAD,
         Msg::MSG_EXCEPTION_PHONE, Msg::TARGET_DRAG, "", false, nothing},
        {"not supported relay", Msg::MSG_NOTIFY_DRAG_FILE_NOT_SUPPORT, "", nothing, Msg::MSG_FILE_NOTIFY_PAD,
         Msg::MSG_FILE_NOTIFY_PHONE, Msg::TARGET_DRAG, "4\n", false, nothing},
        {"transfer complete", Msg::MSG_DRAG_TRANSFER_COMPLETE, "0",
         [](DragDropService& s) {
             // Marks a sending drag, so the check can show that transfer complete puts all three
             // back to their idle values.
             s.justTransitFromPC = true;
             s.pcDragNotified = true;
             s.dragState = PcFileSending;
         },
         0, 0, 0, "", false,
         [](DragDropService& s) {
             EXPECT_FALSE(s.justTransitFromPC);
             EXPECT_FALSE(s.pcDragNotified);
             EXPECT_EQ(s.dragState, Idle);
         }},
        {"peer cancels a transfer", Msg::MSG_DRAG_CANCEL_TRANSFER, "0",
         [](DragDropService& s) { s.transferInProcess = true; }, Msg::MSG_CANCEL_TRANSFER_PAD,
         Msg::MSG_CANCEL_TRANSFER_PHONE, Msg::TARGET_DRAG, "0", false,
         [](DragDropService& s) { EXPECT_TRUE(s.transferCanceled); }},
        {"progress program cancels", Msg::MSG_PROGRESS_CANCEL, "",
         [](DragDropService& s) { s.transferInProcess = true; }, Msg::MSG_CANCEL_TRANSFER_PAD,
         Msg::MSG_CANCEL_TRANSFER_PHONE, Msg::TARGET_DRAG, "0", false, nothing},
        {"exception of a relayed drag", Msg::MSG_DRAG_EXCEPTION, "",
         [](DragDropService& s) { s.justTransitFromPC = true; }, Msg::MSG_NOTIFY_DRAG_EXCEPTION,
         Msg::MSG_NOTIFY_DRAG_EXCEPTION, 0, "", false, [](DragDropService& s) { EXPECT_FALSE(s.justTransitFromPC); }},
        {"no space of a relayed drag", Msg::MSG_DRAG_NO_SPACE, "123",
         [](DragDropService& s) { s.justTransitFromPC = true; }, Msg::MSG_NOTIFY_DRAG_NO_SPACE,
         Msg::MSG_NOTIFY_DRAG_NO_SPACE, 0, "123\n", false, nothing},
        {"cancel of a relayed drag", Msg::MSG_DRAG_CANCEL_TRANSFER, "4",
         [](DragDropService& s) { s.justTransitFromPC = true; }, Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER,
         Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, 0, "4\n", false, nothing},
    };
    // One service with network type 0 serves every row, which is why each row's state is reset at
    // the end of the loop.
    std::shared_ptr<DragDropService> service = OpenChannel();
    ASSERT_NE(service, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The before step writes straight into the shared service from the test thread, ahead of
        // the post that reads it.
        row.before(*service);
        ASSERT_TRUE(Post(Me(), row.id, row.body));
        if (row.padId != 0) {
            Seen sent{};
            // Rows with padId 0 skip this, since they send nothing but perhaps an ack.
            ASSERT_TRUE(WaitSeen(ById(row.padId, row.phoneId), &sent));
            // A row target of 0 means the notify target for this kind, which is used by the three
            // relayed-drag rows.
            const int32_t target = row.target != 0 ? row.target
                                                    : (kind.isPad != 0 ? Msg::TARGET_NOTIFY_PAD : Msg::TARGET_NOTIFY_PHONE);
            EXPECT_EQ(sent.target, target);
            EXPECT_EQ(sent.body, row.sentBody);
            EXPECT_FALSE(sent.flag);
        }
        // Only start share, stop share and the key-mouse callback are acked to the host.
        if (row.acked) {
            Seen ack{};
            ASSERT_TRUE(WaitSeen(row.id, &ack));
            EXPECT_EQ(ack.target, Host());
        }
        // The marker's ack proves this row was handled; the empty TakeAll then shows it sent
        // nothing beyond what was checked above.
        Marker();
        EXPECT_TRUE(TakeAll().empty());
        // Run after the marker so the service state reflects the handled message.
        row.check(*service);
        // Reset what the rows touch.
        service->justTransitFromPC = false;
        service->pcDragNotified = false;
        service->transferInProcess = false;
        service->transferCanceled = false;
        service->dragState = Idle;
    }
}

TEST_P(Handlers, BasicExitCancelsTheEngineAndDropsTheService)
{
    std::shared_ptr<DragDropService> service = OpenChannel();
    ASSERT_NE(service, nullptr);
    // Otherwise the test's own reference would keep the service alive past the exit.
    service.reset();
    ASSERT_TRUE(Post(Me(), Msg::MSG_BASIC_EXIT, std::string()));
    Seen ack{};
    ASSERT_TRUE(WaitSeen(Msg::MSG_BASIC_EXIT, &ack));
    EXPECT_EQ(ack.target, Host());
    EXPECT_EQ(DragDropService::GetInstance(), nullptr);
    // The engine log must match exactly: a "cmd 5" entry, then destroyed, and nothing else.
    const std::vector<std::string> expected{"cmd 5", "destroyed"};
    EXPECT_EQ(engineLog->Snapshot(), expected);
    // A later channel-open creates a new service.
    EXPECT_NE(OpenChannel(), nullptr);
}

// A pad with client 112 and a phone with client 231; SetUp drains the phone's extra heartbeat.
INSTANTIATE_TEST_SUITE_P(BothKinds, Handlers, ::testing::Values(Kind{112, 1}, Kind{231, 0}));

} // namespace
