// A relayed drag must not outlive its end: neither when the mirror window's drag turns out to
// carry nothing sendable, nor when the other side of the relay falls silent.
#include "Pc2PeerFixture.h"
#include "support/LogCapture.h"

#include "messages/MessageIds.h"

#include <string>
#include <vector>

namespace {

struct RelayEnd : Pc2PeerFixture {
    void TearDown() override
    {
        DragDropService::SetRelaySilenceLimitMs(0);
        Pc2PeerFixture::TearDown();
    }
};

} // namespace

TEST_F(RelayEnd, MirrorDragWithNothingSendableTellsTheMirrorWindowAndForgetsIt)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    service->StoreMirrorDrag(4096, 1, "aW5mbw==");
    service->startFromMirrorWnd = true;
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        service->dragInFilePath.clear();
        service->noSupportDirFiles = {L"only-a-folder"};
    }

    service->OnDragReleasedDoCheck();

    EXPECT_FALSE(service->startFromMirrorWnd);
    EXPECT_FALSE(service->dragFromMirror);
    EXPECT_EQ(service->dragState, Idle);
    EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_NOTIFY_MIRROR, Msg::MSG_NOTIFY_DRAG_CANCEL_TRANSFER, " ",
                                             false}}));
    EXPECT_TRUE(engineLog->Snapshot().empty());
}

// A release while a transit is set goes to the other instance, unless the relay has been
// silent for its whole limit: then the transit is over and the release is this window's own.
TEST_F(RelayEnd, ReleaseRelaysOnlyWhileTheTransitIsAlive)
{
    struct Case {
        const char* name;
        uint32_t silenceLimitMs;
        DWORD quietMs;
        bool relayed;
    };
    const Case cases[] = {
        {"alive", 60000, 0, true},
        {"silent past the limit", 100, 400, false},
    };
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragDropService::SetRelaySilenceLimitMs(c.silenceLimitMs);
        service->justTransitFromPC = true;
        service->NoteRelayActivity();
        Sleep(c.quietMs);
        {
            std::lock_guard<std::mutex> guard(postLock);
            posts.clear();
        }
        LogCapture log;

        service->OnDragReleasedReceived("1 n i 4 5 6 t");

        const std::vector<Posted> sent = Posts();
        const bool relayed = !sent.empty() && sent[0].msgId == Msg::MSG_NOTIFY_DRAG_RELEASE;
        EXPECT_EQ(relayed, c.relayed);
        EXPECT_EQ(service->justTransitFromPC.load(), c.relayed);
        EXPECT_EQ(log.LinesContaining(L"the relay is over").size(), c.relayed ? 0u : 1u);
        service->ClearDragOriginFlags();
    }
}

// A new drag from the peer ends a transit whose other side fell silent, and only such a one.
TEST_F(RelayEnd, NewPeerDragEndsOnlyASilentTransit)
{
    std::shared_ptr<DragDropService> service = Start(1);
    ASSERT_NE(service, nullptr);
    DragDropService::SetRelaySilenceLimitMs(100);
    service->startFromMirrorWnd = true;
    service->NoteRelayActivity();
    EXPECT_FALSE(service->ExpireSilentRelay());
    EXPECT_TRUE(service->startFromMirrorWnd);
    Sleep(400);
    EXPECT_TRUE(service->ExpireSilentRelay());
    EXPECT_FALSE(service->startFromMirrorWnd);
    EXPECT_FALSE(service->ExpireSilentRelay());
}
