// The frame parser over a scripted byte source: frames split across reads, refusals, cuts,
// aborts, and what a slow sender can make it hold.
#include "core/IpcFrameParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using IpcWire::ByteSource;
using IpcWire::FrameParser;

// Serves `bytes` in reads of at most `chunk` bytes (or the listed sizes, the last one
// repeated), then closes (or aborts).
class ScriptedSource : public ByteSource {
public:
    // Serves the same chunk size on every read. When `abortAtEnd` is set, the source reports
    // Aborted instead of Closed once every byte has been served.
    ScriptedSource(std::vector<char> bytes, size_t chunk, bool abortAtEnd = false)
        : bytes(std::move(bytes)), chunks{chunk}, abortAtEnd(abortAtEnd)
    {
    }
    // Read n uses chunks[n], and every later read uses the last entry. For example, {32, 1} serves
    // 32 bytes and then one byte per read. The list must not be empty.
    ScriptedSource(std::vector<char> bytes, std::vector<size_t> chunks) : bytes(std::move(bytes)), chunks(chunks) {}

    Read ReadSome(void* buffer, size_t capacity, size_t& got) override
    {
        // Zeroed first so that the Closed and Aborted answers always come with got == 0.
        got = 0;
        if (at == bytes.size()) {
            return abortAtEnd ? Read::Aborted : Read::Closed;
        }
        // `reads` counts only reads that delivered bytes, so it picks the script entry for this
        // read.
        const size_t chunk = chunks[std::min(reads, chunks.size() - 1)];
        // The smallest of the parser's room, the scripted size and what is left. For example,
        // capacity 4096, chunk 5 and 3 bytes left gives 3.
        got = std::min({capacity, chunk, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, got);
        at += got;
        ++reads;
        return Read::Ok;
    }

    // Public so that a test can see how many reads returned bytes.
    size_t reads = 0;

private:
    std::vector<char> bytes;
    std::vector<size_t> chunks;
    bool abortAtEnd = false;
    // Offset of the next byte to serve; equal to bytes.size() once the stream is spent.
    size_t at = 0;
};

// A whole encoded frame of the given kind and body. The header fields that are not set here keep
// their defaults.
std::vector<char> Frame(uint16_t kind, const std::string& body, uint32_t msgId = 0x00690013)
{
    IpcWire::Header h;
    h.kind = kind;
    h.target = 0x00490000;
    h.msgId = msgId;
    return IpcWire::Encode(h, body.data(), body.size());
}

std::vector<char> Join(std::initializer_list<std::vector<char>> parts)
{
    std::vector<char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One call to Next: its result, header, body and defect, plus the capacity the parser left in the
// body vector. The trickle test bounds that capacity.
struct Read {
    FrameParser::Result result;
    IpcWire::Header header;
    std::string body;
    IpcWire::Defect defect;
    size_t capacity;
};

// A single parser serves the whole source, so partial input carries from one frame to the next.
// The first non-Frame result ends the list and is kept as its last entry, so N frames and a clean
// close give N + 1 entries.
std::vector<Read> ReadAll(ByteSource& source)
{
    FrameParser parser;
    std::vector<Read> out;
    for (;;) {
        Read r;
        std::vector<char> body;
        // A fresh vector per call, so `capacity` reflects only this frame's growth.
        r.result = parser.Next(source, r.header, body, r.defect);
        r.body.assign(body.begin(), body.end());
        r.capacity = body.capacity();
        out.push_back(r);
        if (r.result != FrameParser::Result::Frame) return out;
    }
}

TEST(FrameParser, FramesArriveWholeWhateverTheReadSizes)
{
    const std::string large(70000, 'L'); // past the buffer: read straight into the body
    // Four frames: one with a body, one with an empty body, a 70000-byte body with its own message
    // id, and a short one.
    const auto stream = Join({Frame(2, "1 0 0 0 word 7\n"), Frame(3, ""), Frame(2, large, 7), Frame(4, "ok")});
    // Read sizes run from single bytes to more than the whole stream, so header and body
    // boundaries fall inside reads and between them.
    for (size_t chunk : {size_t(1), size_t(5), size_t(31), size_t(33), size_t(4096), size_t(1) << 20}) {
        ScriptedSource source(stream, chunk);
        const auto reads = ReadAll(source);
        // Four frames plus the final Closed.
        ASSERT_EQ(reads.size(), 5u) << chunk;
        EXPECT_EQ(reads[0].body, "1 0 0 0 word 7\n");
        EXPECT_EQ(reads[1].body, "");
        EXPECT_EQ(reads[1].header.kind, IpcWire::KindRequest);
        EXPECT_EQ(reads[2].body, large);
        EXPECT_EQ(reads[2].header.msgId, 7u);
        EXPECT_EQ(reads[3].body, "ok");
        EXPECT_EQ(reads[4].result, FrameParser::Result::Closed) << chunk;
    }
}

TEST(FrameParser, RefusesMalformedHeadersAndNamesTheDefect)
{
    struct Case {
        const char* name;
        void (*spoil)(IpcWire::Header&);
        IpcWire::Defect defect;
    };
    // Each case spoils one field of an otherwise valid post header and names the defect the parser
    // must report.
    const Case cases[] = {
        {"magic", [](IpcWire::Header& h) { h.magic = 0x43504950; }, IpcWire::Defect::Magic},
        {"version", [](IpcWire::Header& h) { h.version = 2; }, IpcWire::Defect::Version},
        {"kind 0", [](IpcWire::Header& h) { h.kind = 0; }, IpcWire::Defect::Kind},
        {"kind 5", [](IpcWire::Header& h) { h.kind = 5; }, IpcWire::Defect::Kind},
        {"length", [](IpcWire::Header& h) { h.bodyLength = IpcWire::kMaxBody + 1; }, IpcWire::Defect::BodyTooLong},
    };
    for (const Case& c : cases) {
        IpcWire::Header h;
        h.kind = IpcWire::KindPost;
        c.spoil(h);
        // Header bytes only. The parser must refuse them from the header alone, before any body.
        std::vector<char> bytes(IpcWire::kHeaderSize);
        IpcWire::EncodeHeader(h, reinterpret_cast<unsigned char*>(bytes.data()));
        // A good frame, the spoiled header, then a good frame. The parser stops at the refusal, so
        // the third frame is never returned and only two reads are listed.
        ScriptedSource source(Join({Frame(2, "first"), bytes, Frame(2, "never read")}), 7);
        const auto reads = ReadAll(source);
        ASSERT_EQ(reads.size(), 2u) << c.name;
        EXPECT_EQ(reads[0].body, "first");
        EXPECT_EQ(reads[1].result, FrameParser::Result::Bad) << c.name;
        EXPECT_EQ(reads[1].defect, c.defect) << c.name;
    }
}

TEST(FrameParser, ClosedInsideAFrameIsACutAndAnAbortIsAnAbort)
{
    const auto whole = Frame(2, "twelve bytes");
    // Closes after 1, 31 or 32 bytes or one byte short of the whole frame. Each of these ends
    // mid-frame, so the result must be Cut rather than Closed.
    for (size_t keep : {size_t(1), size_t(31), size_t(32), whole.size() - 1}) {
        ScriptedSource source(std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(keep)), 3);
        EXPECT_EQ(ReadAll(source).back().result, FrameParser::Result::Cut) << keep;
    }
    // An abort mid-frame reports Aborted, not Cut.
    ScriptedSource aborted(std::vector<char>(whole.begin(), whole.begin() + 40), 3, true);
    EXPECT_EQ(ReadAll(aborted).back().result, FrameParser::Result::Aborted);
    // Even after a whole frame, an abort is reported as Aborted, unlike a clean close.
    ScriptedSource abortedBetween(whole, 3, true);
    EXPECT_EQ(ReadAll(abortedBetween).back().result, FrameParser::Result::Aborted);
}

// A header declaring 8 MiB, then body bytes that trickle in: the body's room must follow
// what arrived (at most twice that, or twice a buffer). The room used to be doubled when a
// one-byte read went one past it, so 38 bytes held 128 KiB and more.
TEST(FrameParser, ABodyTrickledInHoldsOnlyAboutWhatArrived)
{
    IpcWire::Header h;
    h.kind = IpcWire::KindPost;
    // The header declares the largest allowed body, but only 200 body bytes follow before the
    // source closes.
    h.bodyLength = IpcWire::kMaxBody;
    std::vector<char> bytes(IpcWire::kHeaderSize);
    IpcWire::EncodeHeader(h, reinterpret_cast<unsigned char*>(bytes.data()));
    bytes.resize(bytes.size() + 200, 'x');
    // The first read takes the header and part or all of the body; every later read is one byte.
    for (size_t first : {size_t(32), size_t(33), size_t(69), size_t(200)}) {
        ScriptedSource source(bytes, {first, 1});
        const auto reads = ReadAll(source);
        // The stream closes short of the declared length, so the result is Cut and the body holds
        // the 200 bytes that did arrive.
        ASSERT_EQ(reads.back().result, FrameParser::Result::Cut);
        EXPECT_EQ(reads.back().body.size(), 200u);
        EXPECT_LE(reads.back().capacity, 2 * FrameParser::kBufferSize) << first;
    }
}

} // namespace
