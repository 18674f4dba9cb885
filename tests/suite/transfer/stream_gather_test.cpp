// Records filled in place through ReserveWrite reach the connection whole and in order, on
// a plain stream (which gathers them) as on one with its own writer thread.
#include "TransferErrors.h"
#include "Transport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace TransferModule;

namespace {

// Keeps every byte written to it; reads wait for the cancel.
class Recorder : public Stream {
public:
    explicit Recorder(std::shared_ptr<std::string> bytes) : bytes(std::move(bytes)) {}

    uint32_t ReadSome(void*, uint32_t, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = 0;
        WaitForSingleObject(cancel, timeoutMs);
        return ErrCancelled;
    }
    uint32_t WriteAll(const void* buffer, uint32_t length, uint32_t) override
    {
        std::lock_guard<std::mutex> guard(lock);
        bytes->append(static_cast<const char*>(buffer), length);
        ++writes;
        return 0;
    }
    void CloseGracefully(uint32_t) override {}
    void CloseNow() override {}
    void SetCancel(HANDLE event) override { cancel = event; }

    std::mutex lock;
    int writes = 0;

private:
    std::shared_ptr<std::string> bytes;
    HANDLE cancel = nullptr;
};

// Fills length bytes of pattern c through ReserveWrite, then commits only used of them.
void Put(Stream& s, char c, uint32_t length, uint32_t used, std::string* expected)
{
    uint32_t error = 0;
    uint8_t* room = s.ReserveWrite(length, 5000, &error);
    ASSERT_NE(nullptr, room);
    ASSERT_EQ(0u, error);
    memset(room, c, length);
    ASSERT_EQ(0u, s.CommitWrite(used));
    expected->append(used, c);
}

// A sender's mix: small records, one larger than the gathering threshold, bytes reserved
// and not committed (a read that came up short), and a plain write in between (after a
// flush where the stream requires one).
std::string WriteMix(Stream& s, bool flushBeforePlainWrite)
{
    std::string expected;
    for (int i = 0; i < 100; ++i) Put(s, static_cast<char>('a' + i % 26), 100, 100, &expected);
    Put(s, 'B', 1 << 20, 1 << 20, &expected);
    Put(s, 'S', 4096, 1000, &expected);
    if (flushBeforePlainWrite) {
        EXPECT_EQ(0u, s.FlushWrites(5000));
    }
    const std::string plain(3000, 'p');
    EXPECT_EQ(0u, s.WriteAll(plain.data(), static_cast<uint32_t>(plain.size()), 5000));
    expected += plain;
    for (int i = 0; i < 400; ++i) Put(s, static_cast<char>('A' + i % 26), 2000, 2000, &expected);
    EXPECT_EQ(0u, s.FlushWrites(5000));
    return expected;
}

TEST(TransferStreamReserve, APlainStreamGathersRecordsInOrderAndWritesBeforeHoldingMuch)
{
    auto bytes = std::make_shared<std::string>();
    Recorder recorder(bytes);
    CancelSignal cancel;
    recorder.SetCancel(cancel.Handle());
    std::string first;
    Put(recorder, 'x', 100, 100, &first);
    EXPECT_TRUE(bytes->empty());  // gathered, not yet written
    const std::string expected = first + WriteMix(recorder, true);
    EXPECT_TRUE(*bytes == expected);
    // The 1 MiB record and the 800 KB of small ones did not wait for the final flush.
    EXPECT_GE(recorder.writes, 4);
}

TEST(TransferStreamReserve, APumpedStreamWritesRecordsInOrder)
{
    auto bytes = std::make_shared<std::string>();
    CancelSignal cancel;
    std::string expected;
    {
        auto stream = MakePumped(std::make_unique<Recorder>(bytes), cancel.Handle());
        expected = WriteMix(*stream, false);
        stream->CloseGracefully(5000);
    }
    EXPECT_EQ(expected.size(), bytes->size());
    EXPECT_TRUE(*bytes == expected);
}

} // namespace
