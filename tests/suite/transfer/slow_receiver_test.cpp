// A sender waits for the receiver's Done by silence, not by total time: while the receiver is
// still taking the bytes queued before End (many files on a slow disk), the wait goes on; a
// receiver that takes nothing and says nothing still ends it at the limit.
#include "Overlapped.h"
#include "TransferErrors.h"
#include "Transport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace TransferModule;

namespace {

constexpr uint32_t kSilenceMs = 1000;
constexpr uint32_t kBlock = 64 * 1024;

// The connection as the sender's writer sees it: the receiver takes one write every takeMs
// (never, when takeMs is INFINITE) and answers after the last of writesBeforeAnswer.
class SlowReceiver : public Stream {
public:
    SlowReceiver(int writesBeforeAnswer, DWORD takeMs) : writesBeforeAnswer(writesBeforeAnswer), takeMs(takeMs) {}

    uint32_t ReadSome(void* buffer, uint32_t length, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = 0;
        if (!answered) {
            HANDLE waits[2] = {cancel, answer.Get()};
            const DWORD r = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
            if (r == WAIT_OBJECT_0 + 1) {
                answered = true;
                const uint32_t n = length < sizeof(kAnswer) ? length : static_cast<uint32_t>(sizeof(kAnswer));
                memcpy(buffer, kAnswer, n);
                *got = n;
                return 0;
            }
            return r == WAIT_TIMEOUT ? static_cast<uint32_t>(ErrTimeout) : static_cast<uint32_t>(ErrCancelled);
        }
        WaitForSingleObject(cancel, timeoutMs);
        return ErrCancelled;
    }

    uint32_t WriteAll(const void*, uint32_t, uint32_t) override
    {
        if (WaitForSingleObject(cancel, takeMs) == WAIT_OBJECT_0) return ErrCancelled;
        if (++taken == writesBeforeAnswer) SetEvent(answer.Get());
        return 0;
    }

    void CloseGracefully(uint32_t) override {}
    void CloseNow() override {}
    void SetCancel(HANDLE event) override { cancel = event; }

private:
    static constexpr char kAnswer[4] = {'D', 'o', 'n', 'e'};
    const int writesBeforeAnswer;
    const DWORD takeMs;
    HANDLE cancel = nullptr;
    Detail::EventOwner answer;
    int taken = 0;  // the writer thread's alone
    bool answered = false;  // the reader thread's alone
};

// Queues count blocks, each its own write, as a sender's last records before it waits.
void QueueBlocks(Stream& stream, int count)
{
    const std::vector<uint8_t> block(kBlock, 'x');
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(0u, stream.WriteAll(block.data(), kBlock, kSilenceMs)) << "block " << i;
    }
}

TEST(TransferSlowReceiver, TheSenderWaitsForDoneWhileTheReceiverKeepsTakingBytes)
{
    CancelSignal cancel;
    // One take lasts less than the silence limit, the two still queued after the last write
    // together last more.
    auto stream = MakePumped(std::make_unique<SlowReceiver>(4, 700), cancel.Handle());
    QueueBlocks(*stream, 4);
    char done[4] = {};
    uint32_t got = 0;
    EXPECT_EQ(0u, stream->ReadSome(done, sizeof(done), &got, kSilenceMs));
    EXPECT_EQ(4u, got);
    EXPECT_EQ(0, memcmp(done, "Done", 4));
    stream->CloseNow();
}

TEST(TransferSlowReceiver, TheSenderStillGivesUpOnAReceiverThatTakesNothing)
{
    CancelSignal cancel;
    auto stream = MakePumped(std::make_unique<SlowReceiver>(1, INFINITE), cancel.Handle());
    QueueBlocks(*stream, 2);
    char done[4] = {};
    uint32_t got = 0;
    EXPECT_EQ(static_cast<uint32_t>(ErrTimeout), stream->ReadSome(done, sizeof(done), &got, kSilenceMs));
    EXPECT_EQ(0u, got);
    stream->CloseNow();
}

} // namespace
