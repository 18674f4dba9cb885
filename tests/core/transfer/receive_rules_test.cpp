// The receiving side's rules, record by record: what a sender may announce and send, and
// the error that ends the transfer for everything else.
#include "core/ReceiveRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TransferModule;
using namespace TransferModule::Wire;

namespace {

// Owns a record's payload; AsRecord returns a view into `bytes`, so a Built must outlive any
// Record taken from it.
struct Built {
    uint8_t type;
    std::vector<uint8_t> bytes;
    Record AsRecord() const { return {type, bytes.data(), static_cast<uint32_t>(bytes.size())}; }
};

// The payload is a u32 file count, a u64 byte total and a u32 block size, 16 bytes. `extra`
// appends one stray byte for the trailing-byte case.
Built BeginRecord(uint32_t count, uint64_t total, uint32_t block, bool extra = false)
{
    Writer w;
    w.U32(count);
    w.U64(total);
    w.U32(block);
    if (extra) w.U8(0);
    return {Begin, w.Bytes()};
}

// `lengthDelta` makes the declared name length disagree with the bytes actually written. +1 claims
// a byte past the record, and -1 leaves one byte unclaimed.
Built FileRecord(uint64_t size, const std::string& name, int lengthDelta = 0)
{
    Writer w;
    w.U64(size);
    w.U16(static_cast<uint16_t>(name.size() + lengthDelta));
    w.Raw(name.data(), name.size());
    return {File, w.Bytes()};
}

// A data record is the file bytes alone, with no header, so the payload length is the data length.
Built DataRecord(size_t n) { return {Data, std::vector<uint8_t>(n, 'x')}; }

// Carries the file's byte count as a u64 and its number of data records as a u32.
Built FileEndRecord(uint64_t bytes, uint32_t records)
{
    Writer w;
    w.U64(bytes);
    w.U32(records);
    return {FileEnd, w.Bytes()};
}

// Repeats the file count and the byte total, in the same order as Begin.
Built EndRecord(uint32_t count, uint64_t total)
{
    Writer w;
    w.U32(count);
    w.U64(total);
    return {End, w.Bytes()};
}

// One record and the verdict on it.
struct Case {
    const char* what;
    Built record;
    uint32_t expected;
};

} // namespace

// Begin is accepted only for a count up to kMaxFiles, a total below 2^63, a block size from 1 to
// kMaxBlock, the exact 16-byte payload and the Begin type.
TEST(ReceiveRules, BeginIsBounded)
{
    const Case cases[] = {
        {"usual", BeginRecord(2, 10, 4096), 0},
        {"empty set", BeginRecord(0, 0, 1), 0},
        {"most files", BeginRecord(kMaxFiles, 0, 1), 0},
        {"too many files", BeginRecord(kMaxFiles + 1, 0, 1), ErrProtocol},
        {"total past int64", BeginRecord(1, uint64_t{1} << 63, 1), ErrProtocol},
        {"no block", BeginRecord(1, 1, 0), ErrProtocol},
        {"largest block", BeginRecord(1, 1, kMaxBlock), 0},
        {"block too large", BeginRecord(1, 1, kMaxBlock + 1), ErrProtocol},
        {"trailing byte", BeginRecord(1, 1, 1, true), ErrProtocol},
        {"not Begin", {File, BeginRecord(1, 1, 1).bytes}, ErrProtocol},
        {"short", {Begin, {1, 0, 0, 0}}, ErrProtocol},
    };
    for (const Case& c : cases) {
        ReceiveRules rules;
        EXPECT_EQ(rules.OnBegin(c.record.AsRecord()), c.expected) << c.what;
    }
}

// Every case follows Begin(2 files, 10 bytes, block 8). A 4-byte file fits; an 11-byte one exceeds
// the 10 bytes left and gives ErrSizeMismatch. Names are decoded from UTF-8 and checked by the
// safe-name rule, and invalid UTF-8 is refused as unsafe rather than replaced. Length-framing
// faults give ErrProtocol.
TEST(ReceiveRules, FileHeadersGiveSafeNamesAndSizesWithinTheTotal)
{
    struct Case {
        const char* what;
        Built record;
        uint32_t expected;
        std::u16string name;
    };
    const Case cases[] = {
        {"plain", FileRecord(4, "a.txt"), 0, u"a.txt"},
        {"UTF-8 name", FileRecord(4, "\xE6\x96\x87\xE4\xBB\xB6.txt"), 0, u"\u6587\u4ef6.txt"},
        {"four-byte UTF-8", FileRecord(4, "\xF0\x9F\x98\x80.png"), 0, u"\U0001F600.png"},
        {"path step", FileRecord(4, "../a.txt"), ErrUnsafeName, u""},
        {"backslash", FileRecord(4, "..\\a.txt"), ErrUnsafeName, u""},
        {"device", FileRecord(4, "CON.txt"), ErrUnsafeName, u""},
        {"empty name", FileRecord(4, ""), ErrUnsafeName, u""},
        {"NUL inside", FileRecord(4, std::string("a\0b", 3)), ErrUnsafeName, u""},
        {"broken UTF-8", FileRecord(4, "a\xC3"), ErrUnsafeName, u""},
        {"overlong slash", FileRecord(4, "a\xC0\xAF" "b"), ErrUnsafeName, u""},
        {"encoded surrogate", FileRecord(4, "\xED\xA0\x80"), ErrUnsafeName, u""},
        {"length past the record", FileRecord(4, "a.txt", 1), ErrProtocol, u""},
        {"length short of the record", FileRecord(4, "a.txt", -1), ErrProtocol, u""},
        {"name too long", FileRecord(4, std::string(kMaxNameBytes + 1, 'a')), ErrProtocol, u""},
        {"larger than the rest", FileRecord(11, "a.txt"), ErrSizeMismatch, u""},
        {"not File", {Data, FileRecord(4, "a.txt").bytes}, ErrProtocol, u""},
    };
    for (const Case& c : cases) {
        ReceiveRules rules;
        ASSERT_EQ(rules.OnBegin(BeginRecord(2, 10, 8).AsRecord()), 0u);
        std::u16string name;
        uint64_t size = 0;
        EXPECT_EQ(rules.OnFile(c.record.AsRecord(), &name, &size), c.expected) << c.what;
        if (c.expected == 0) {
            EXPECT_EQ(name, c.name) << c.what;
            EXPECT_EQ(size, 4u) << c.what;
        }
    }
}

// The set holds 10 bytes in 2 files. Once the 4-byte first file completes, the last file must be
// exactly 10 - 4 = 6 bytes, so 5 is refused even though it fits.
TEST(ReceiveRules, TheLastFileMustCompleteTheTotal)
{
    ReceiveRules rules;
    ASSERT_EQ(rules.OnBegin(BeginRecord(2, 10, 8).AsRecord()), 0u);
    std::u16string name;
    uint64_t size = 0;
    ASSERT_EQ(rules.OnFile(FileRecord(4, "a").AsRecord(), &name, &size), 0u);
    bool complete = false;
    ASSERT_EQ(rules.OnFileRecord(DataRecord(4).AsRecord(), &complete), 0u);
    ASSERT_EQ(rules.OnFileRecord(FileEndRecord(4, 1).AsRecord(), &complete), 0u);
    EXPECT_TRUE(complete);
    EXPECT_EQ(rules.OnFile(FileRecord(5, "b").AsRecord(), &name, &size), static_cast<uint32_t>(ErrSizeMismatch));
}

// Each case starts from Begin(1 file, 6 bytes, block 4) and File(6). Data records must hold 1 to 4
// bytes and add up to exactly 6, and FileEnd must then report 6 bytes in 2 records. For example, 4
// + 3 = 7 overruns the size, and FileEnd right after 4 bytes ends short.
TEST(ReceiveRules, DataStaysWithinItsFileAndBlock)
{
    struct Case {
        const char* what;
        std::vector<Built> records;  // after Begin(1, 6, block 4) and File(6)
        uint32_t expected;           // of the last record
    };
    const Case cases[] = {
        {"whole file", {DataRecord(4), DataRecord(2), FileEndRecord(6, 2)}, 0},
        {"empty data record", {DataRecord(0)}, ErrProtocol},
        {"larger than the block", {DataRecord(5)}, ErrProtocol},
        {"past the declared size", {DataRecord(4), DataRecord(3)}, ErrSizeMismatch},
        {"ends short", {DataRecord(4), FileEndRecord(6, 1)}, ErrSizeMismatch},
        {"end claims other bytes", {DataRecord(4), DataRecord(2), FileEndRecord(7, 2)}, ErrSizeMismatch},
        {"end claims other records", {DataRecord(4), DataRecord(2), FileEndRecord(6, 3)}, ErrSizeMismatch},
        {"end with a trailing byte", {DataRecord(4), DataRecord(2), {FileEnd, {6, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}}},
         ErrProtocol},
        {"another record inside a file", {DataRecord(4), EndRecord(1, 6)}, ErrProtocol},
    };
    for (const Case& c : cases) {
        ReceiveRules rules;
        ASSERT_EQ(rules.OnBegin(BeginRecord(1, 6, 4).AsRecord()), 0u);
        std::u16string name;
        uint64_t size = 0;
        ASSERT_EQ(rules.OnFile(FileRecord(6, "f.bin").AsRecord(), &name, &size), 0u);
        uint32_t result = 0;
        bool complete = false;
        // Stops at the first nonzero result, so `expected` is the verdict on the first failing
        // record, or 0 when every record passes.
        for (const Built& r : c.records) {
            result = rules.OnFileRecord(r.AsRecord(), &complete);
            if (result != 0) break;
        }
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

// After the single 3-byte file completes, MoreFiles is false and End must repeat count 1 and total
// 3.
TEST(ReceiveRules, EndMatchesTheAnnouncementAndDoneEchoesIt)
{
    const Case cases[] = {
        {"matching", EndRecord(1, 3), 0},
        {"other count", EndRecord(2, 3), ErrSizeMismatch},
        {"other total", EndRecord(1, 4), ErrSizeMismatch},
        {"not End", {Done, EndRecord(1, 3).bytes}, ErrProtocol},
        {"short", {End, {1, 0, 0, 0}}, ErrProtocol},
    };
    for (const Case& c : cases) {
        ReceiveRules rules;
        ASSERT_EQ(rules.OnBegin(BeginRecord(1, 3, 4).AsRecord()), 0u);
        std::u16string name;
        uint64_t size = 0;
        bool complete = false;
        ASSERT_EQ(rules.OnFile(FileRecord(3, "f").AsRecord(), &name, &size), 0u);
        ASSERT_EQ(rules.OnFileRecord(DataRecord(3).AsRecord(), &complete), 0u);
        ASSERT_EQ(rules.OnFileRecord(FileEndRecord(3, 1).AsRecord(), &complete), 0u);
        EXPECT_FALSE(rules.MoreFiles());
        EXPECT_EQ(rules.OnEnd(c.record.AsRecord()), c.expected) << c.what;
    }
    // For an empty set, Begin(0, 0) allows End at once. DonePayload echoes the count as a u32 and
    // the total as a u64, with nothing after them.
    ReceiveRules rules;
    ASSERT_EQ(rules.OnBegin(BeginRecord(0, 0, 4).AsRecord()), 0u);
    ASSERT_EQ(rules.OnEnd(EndRecord(0, 0).AsRecord()), 0u);
    const std::vector<uint8_t> payload = rules.DonePayload();
    Reader echo(payload.data(), payload.size());
    EXPECT_EQ(echo.U32(), 0u);
    EXPECT_EQ(echo.U64(), 0u);
    EXPECT_TRUE(echo.AtEnd());
}

// One file was announced, so End is ErrProtocol before any File, even though its count and total
// match Begin.
TEST(ReceiveRules, EndBeforeEveryFileIsRefused)
{
    ReceiveRules rules;
    ASSERT_EQ(rules.OnBegin(BeginRecord(1, 0, 4).AsRecord()), 0u);
    EXPECT_EQ(rules.OnEnd(EndRecord(1, 0).AsRecord()), static_cast<uint32_t>(ErrProtocol));
}

// CheckIncoming judges a single record with no prior Begin. An Abort whose payload is exactly the
// 4-byte ErrRoleMismatch gives that code, and any other Abort payload gives ErrPeerAborted.
// Non-data records may hold up to kMaxMetadata bytes, and Data records are not held to that limit.
TEST(ReceiveRules, IncomingRecordsAreClassified)
{
    auto abort = [](uint32_t reason, bool extra) {
        Writer w;
        w.U32(reason);
        if (extra) w.U8(0);
        return Built{Abort, w.Bytes()};
    };
    const Case cases[] = {
        {"role mismatch", abort(ErrRoleMismatch, false), ErrRoleMismatch},
        {"role mismatch with a trailing byte", abort(ErrRoleMismatch, true), ErrPeerAborted},
        {"other reason", abort(ErrUnsafeName, false), ErrPeerAborted},
        {"no reason", {Abort, {}}, ErrPeerAborted},
        {"largest metadata", {File, std::vector<uint8_t>(kMaxMetadata, 1)}, 0},
        {"metadata too large", {File, std::vector<uint8_t>(kMaxMetadata + 1, 1)}, ErrProtocol},
        {"large data", DataRecord(kMaxMetadata + 1), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckIncoming(c.record.AsRecord()), c.expected) << c.what;
    }
}
