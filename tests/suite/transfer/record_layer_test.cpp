// The portable record layer with the engine's real cipher (AES-256-GCM over CNG): records
// open in order and unchanged; a changed byte, a changed length, a dropped or replayed
// record does not open; a length outside the bounds is refused before its body is read.
#include "Crypto.h"
#include "core/TransferRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace TransferModule;
using namespace TransferModule::Wire;

namespace {

// Serves a fixed buffer in order. A read asking for more than remains fails whole with
// ErrDisconnected and consumes nothing. asked counts every byte requested, including failed reads.
class BufferSource : public ByteSource {
public:
    explicit BufferSource(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
    uint32_t Read(void* out, uint32_t length) override
    {
        asked += length;
        if (length > bytes.size() - at) return ErrDisconnected;
        memcpy(out, bytes.data() + at, length);
        at += length;
        return 0;
    }
    size_t asked = 0;

private:
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

struct Sealed {
    std::vector<uint8_t> bytes;
    std::vector<size_t> starts;
};

// Each plaintext is sealed with its index as the sequence number. Each record takes
// kRecordHeaderSize + plaintext size + kTagSize bytes, and starts holds each record's offset in
// the concatenation.
Sealed SealAll(const Crypto::GcmKey& key, const std::vector<std::vector<uint8_t>>& plains)
{
    Sealed out;
    for (size_t i = 0; i < plains.size(); ++i) {
        out.starts.push_back(out.bytes.size());
        std::vector<uint8_t> record(kRecordHeaderSize + plains[i].size() + kTagSize);
        EXPECT_TRUE(SealRecord(key, i, plains[i].data(), static_cast<uint32_t>(plains[i].size()), record.data()));
        out.bytes.insert(out.bytes.end(), record.begin(), record.end());
    }
    return out;
}

class RecordLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        uint8_t secret[kKeySize];
        ASSERT_TRUE(Crypto::Random(secret, sizeof(secret)));
        ASSERT_TRUE(key.Init(secret));
    }
    // Returns the first nonzero result, or 0 once the given number of records has opened.
    uint32_t ReadAll(std::vector<uint8_t> bytes, size_t records)
    {
        BufferSource source(std::move(bytes));
        RecordReader reader;
        for (size_t i = 0; i < records; ++i) {
            Record record;
            if (const uint32_t result = reader.Next(source, key, &record)) return result;
        }
        return 0;
    }
    Crypto::GcmKey key;
    // The first byte of each plaintext is the record type and the rest is the payload.
    const std::vector<std::vector<uint8_t>> plains = {{Begin, 1, 2, 3}, {Data, 'a', 'b'}, {End}};
};

} // namespace

TEST_F(RecordLayer, RecordsOpenInOrderUnchanged)
{
    const Sealed sealed = SealAll(key, plains);
    BufferSource source(sealed.bytes);
    RecordReader reader;
    for (const auto& plain : plains) {
        Record record;
        ASSERT_EQ(reader.Next(source, key, &record), 0u);
        EXPECT_EQ(record.type, plain[0]);
        EXPECT_EQ(std::vector<uint8_t>(record.payload, record.payload + record.length),
                  std::vector<uint8_t>(plain.begin() + 1, plain.end()));
    }
    Record record;
    // All three records are consumed, so the source is empty and the next header read fails.
    EXPECT_EQ(reader.Next(source, key, &record), static_cast<uint32_t>(ErrDisconnected));
}

TEST_F(RecordLayer, TamperedRecordsDoNotOpen)
{
    const Sealed sealed = SealAll(key, plains);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t expected;
    };
    std::vector<Case> cases;
    auto changed = [&](size_t at) {
        std::vector<uint8_t> b = sealed.bytes;
        b[at] ^= 1;
        return b;
    };
    // This flips the first byte after record 1's header.
    cases.push_back({"cipher text byte", changed(sealed.starts[1] + kRecordHeaderSize), ErrBadRecord});
    // The byte just before record 2 is the last byte of record 1, which is inside its tag.
    cases.push_back({"tag byte", changed(sealed.starts[2] - 1), ErrBadRecord});
    // One unit shorter: the tag is taken one byte early and the record misses it.
    cases.push_back({"length", changed(sealed.starts[1]), ErrBadRecord});
    // Record 1 is dropped, so the record sealed under sequence 2 arrives second and does not open.
    std::vector<uint8_t> dropped(sealed.bytes.begin(), sealed.bytes.begin() + sealed.starts[1]);
    dropped.insert(dropped.end(), sealed.bytes.begin() + sealed.starts[2], sealed.bytes.end());
    cases.push_back({"dropped record", dropped, ErrBadRecord});
    // The records arrive as 0, 1, 1, so the third read gets record 1 again under sequence 2.
    std::vector<uint8_t> replayed(sealed.bytes.begin(), sealed.bytes.begin() + sealed.starts[2]);
    replayed.insert(replayed.end(), sealed.bytes.begin() + sealed.starts[1], sealed.bytes.begin() + sealed.starts[2]);
    cases.push_back({"replayed record", replayed, ErrBadRecord});
    // A missing final byte leaves the last tag unreadable, which reports ErrDisconnected and not
    // ErrBadRecord.
    cases.push_back({"cut short", std::vector<uint8_t>(sealed.bytes.begin(), sealed.bytes.end() - 1), ErrDisconnected});
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(c.bytes, plains.size()), c.expected) << c.what;
    }
}

TEST_F(RecordLayer, LengthsOutsideTheBoundsAreRefusedBeforeTheBody)
{
    // A length of 0, a length of only kTagSize, one past kMaxSealed, and the largest uint32_t.
    for (const uint32_t length : {0u, static_cast<uint32_t>(kTagSize), kMaxSealed + 1, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bytes(4 + 64, 0);
        // The length is copied in machine byte order into the first 4 bytes; the 64 zero bytes
        // after it are a body that should never be asked for.
        memcpy(bytes.data(), &length, 4);
        BufferSource source(bytes);
        RecordReader reader;
        Record record;
        EXPECT_EQ(reader.Next(source, key, &record), static_cast<uint32_t>(ErrProtocol)) << length;
        // asked equal to the header size shows the body was never requested.
        EXPECT_EQ(source.asked, kRecordHeaderSize) << length;
    }
}
