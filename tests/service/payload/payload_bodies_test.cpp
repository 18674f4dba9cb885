// Notification bodies: exact wire forms of the builders and lenient reading.
#include "messages/Payload.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace {

// Checks Payload's notification bodies in both directions: parameterized cases compare each
// builder's output with its exact expected text, and the remaining tests feed text bodies to the
// parsers. Each BuiltCase holds a string that was already built when the suite was instantiated,
// so the builders run during registration and the test body only compares. Round-trip tests parse
// a built body and build it again to show that forwarding gives the same text. The parser tests
// show lenient reading: tokens read before a missing or non-numeric token keep their values, and
// every field from that point on stays zero or empty.
struct BuiltCase {
    const char* label;
    std::string built;
    std::string expected;
};

class PayloadBuiltBodies : public ::testing::TestWithParam<BuiltCase> {};

// Readable test names in the listing.
void PrintTo(const BuiltCase& c, std::ostream* os) { *os << c.label; }

// The label is streamed after the comparison so that a failure names the case and not just two
// long strings.
TEST_P(PayloadBuiltBodies, WritesExactText)
{
    EXPECT_EQ(GetParam().built, GetParam().expected) << GetParam().label;
}

// Fills a FileListEnd one field at a time so that cases can be written inline. The argument order
// follows the wire order. For example, ListEnd(5000, 48331, "", 1048576, true, false, "") builds
// to "2 5000 48331 = 1048576 1 0 =\n", where empty names and info become "=" and the bools become
// 1 and 0.
Payload::FileListEnd ListEnd(int64_t size, int32_t port, std::string names, int32_t block, bool local,
                             bool relayed, std::string info)
{
    Payload::FileListEnd end;
    end.totalSize = size;
    end.port = port;
    end.names = std::move(names);
    end.blockSize = block;
    end.localFlag = local;
    end.relayedFlag = relayed;
    end.info = std::move(info);
    return end;
}

// In the expected texts, empty string fields are written as the "=" placeholder, an existing "="
// passes through unchanged, and bools are written as 1 or 0. List end, release and relayed bodies
// end in a newline, but list start and text notify bodies do not. A text notify with empty info
// writes count 1 whatever count was passed, and ends with a trailing space. Relayed list ends
// always write port 0. A parsed session info "remote id-9 4096 txt" is rebuilt as "3 remote id-9 0
// 0 4096 txt", which puts two zeros between the id and 4096.
INSTANTIATE_TEST_SUITE_P(
    Builders, PayloadBuiltBodies,
    ::testing::Values(
        BuiltCase{"list start for the first of three paths",
                  Payload::BuildFileListStart(Payload::EncodeText(Payload::LeafName(L"C:\\a\\b.txt")), 3),
                  "0 Yi50eHQ= 3"},
        BuiltCase{"relayed list start keeps the info as given", Payload::BuildFileListStart("aW5mbw==", 7),
                  "0 aW5mbw== 7"},
        BuiltCase{"text without text info ends with a space", Payload::BuildTextNotify("dGV4dA==", 5, "", false),
                  "dGV4dA== 1 0 "},
        BuiltCase{"text without text info, other window open", Payload::BuildTextNotify("dGV4dA==", 0, "", true),
                  "dGV4dA== 1 1 "},
        BuiltCase{"text with text info uses its count", Payload::BuildTextNotify("dGV4dA==", 5, "aW5mbw==", true),
                  "dGV4dA== 5 1 aW5mbw=="},
        BuiltCase{"own list end", Payload::BuildFileListEnd(ListEnd(5000, 48331, "", 1048576, true, false, "")),
                  "2 5000 48331 = 1048576 1 0 =\n"},
        BuiltCase{"mirror list end",
                  Payload::BuildFileListEnd(ListEnd(8589934592LL, 0, "=", 3, false, true, "bWlycm9y")),
                  "2 8589934592 0 = 3 0 1 bWlycm9y\n"},
        BuiltCase{"relayed list end", Payload::BuildRelayedFileListEnd("bmFtZXM=", 123456789012LL, 65536, 1, true, ""),
                  "2 123456789012 0 bmFtZXM= 65536 1 1 =\n"},
        BuiltCase{"relayed list end, not in transit", Payload::BuildRelayedFileListEnd("", 9, 4, 0, false, "x"),
                  "2 9 0 = 4 0 0 x\n"},
        BuiltCase{"not supported", Payload::BuildNotSupported(), "4\n"},
        BuiltCase{"bus release result", Payload::BuildLinkbusReleaseResult("net-7", 65536),
                  "3 com.ondrel.desklinq.file-transfer-session net-7 1 0 65536 =\n"},
        BuiltCase{"bus release result without network id", Payload::BuildLinkbusReleaseResult("", 1048576),
                  "3 com.ondrel.desklinq.file-transfer-session = 1 0 1048576 =\n"},
        BuiltCase{"release result with empty strings", Payload::BuildReleaseBody({0, "", "", 1, 0, 0, ""}),
                  "0 = = 1 0 0 =\n"},
        BuiltCase{"relayed text info with empty info", Payload::BuildNotifyTextInfo(4, ""), "4 =\n"},
        BuiltCase{"relayed text info", Payload::BuildNotifyTextInfo(2, "aW5mbw=="), "2 aW5mbw==\n"},
        BuiltCase{"relayed file info", Payload::BuildNotifyFileInfo("Yi50eHQ=", 3), "Yi50eHQ= 3\n"},
        BuiltCase{"relayed drag transfer", Payload::BuildNotifyDragTransfer("bmFtZXM=", 4294967296LL, 512, 1, ""),
                  "bmFtZXM= 4294967296 512 1 =\n"},
        BuiltCase{"relayed not supported", Payload::BuildNotifyFileNotSupport("4 0 0 = 0 = 0 0 ="),
                  "4 0 0 = 0 = 0 0 =\n"},
        BuiltCase{"session info relayed as release result",
                  Payload::BuildSessionReleaseResult(Payload::ParseNotifySessionInfo("remote id-9 4096 txt")),
                  "3 remote id-9 0 0 4096 txt\n"}));

// The seven tokens are status, remoteName, remoteId, relayInt1, relayInt2, blockSize and
// relayText, in that order. A negative value and the largest int32 have to survive both the write
// and the read.
TEST(PayloadReleaseBody, RoundTripsAllSevenTokens)
{
    const Payload::ReleaseBody sent{3, "peerName", "peerId", -7, 2147483647, 65536, "relay"};
    const std::string body = Payload::BuildReleaseBody(sent);
    EXPECT_EQ(body, "3 peerName peerId -7 2147483647 65536 relay\n");
    const Payload::ReleaseBody read = Payload::ParseReleaseBody(body);
    EXPECT_EQ(read.status, 3);
    EXPECT_EQ(read.remoteName, "peerName");
    EXPECT_EQ(read.remoteId, "peerId");
    EXPECT_EQ(read.relayInt1, -7);
    EXPECT_EQ(read.relayInt2, 2147483647);
    EXPECT_EQ(read.blockSize, 65536);
    EXPECT_EQ(read.relayText, "relay");
    // A forwarded body is the same text again.
    EXPECT_EQ(Payload::BuildReleaseBody(read), body);
}

// The parser keeps "=" as a literal token instead of turning it back into empty, so rebuilding the
// body sends "=" again.
TEST(PayloadReleaseBody, KeepsPlaceholderAsRead)
{
    const Payload::ReleaseBody read = Payload::ParseReleaseBody("1 = = 1 0 0 =\n");
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.remoteName, "=");
    EXPECT_EQ(read.relayText, "=");
    EXPECT_EQ(read.relayInt1, 1);
}

TEST(PayloadReleaseBody, MalformedReadsAsDefaults)
{
    // A body that holds only the status token still parses, and every later field keeps its
    // default.
    Payload::ReleaseBody r = Payload::ParseReleaseBody("1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.remoteName, "");
    EXPECT_EQ(r.blockSize, 0);

    // "x" sits where relayInt1 belongs. The tokens before it are read, and everything from that
    // point on, including the valid numbers and text after it, stays at its default.
    r = Payload::ParseReleaseBody("3 name id x 5 65536 text");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.remoteId, "id");
    EXPECT_EQ(r.relayInt1, 0);
    EXPECT_EQ(r.relayInt2, 0);
    EXPECT_EQ(r.blockSize, 0);
    EXPECT_EQ(r.relayText, "");
}

TEST(PayloadDragTransfer, RoundTrips)
{
    // 8589934593 is larger than 32 bits, so countOrSize has to be read as a 64-bit value for the
    // rebuilt body to match.
    const std::string body = Payload::BuildNotifyDragTransfer("bmFtZXM=", 8589934593LL, 65536, 1, "aW5mbw==");
    const Payload::NotifyDragTransfer t = Payload::ParseNotifyDragTransfer(body);
    EXPECT_EQ(t.nameToken, "bmFtZXM=");
    EXPECT_EQ(t.countOrSize, 8589934593LL);
    EXPECT_EQ(t.blockSize, 65536);
    EXPECT_EQ(t.relayFlag, 1);
    EXPECT_EQ(t.relayInfo, "aW5mbw==");
    EXPECT_EQ(Payload::BuildNotifyDragTransfer(t.nameToken, t.countOrSize, t.blockSize, t.relayFlag, t.relayInfo),
              body);
}

TEST(PayloadNotifyInfo, TextAndFileInfoRoundTrip)
{
    const Payload::NotifyTextInfo text = Payload::ParseNotifyTextInfo(Payload::BuildNotifyTextInfo(6, "aW5mbw=="));
    EXPECT_EQ(text.count, 6);
    EXPECT_EQ(text.info, "aW5mbw==");
    // An empty info is written as "=" and read back as "=", not as empty, so this value does not
    // round-trip to empty.
    EXPECT_EQ(Payload::ParseNotifyTextInfo(Payload::BuildNotifyTextInfo(1, "")).info, "=");

    const Payload::NotifyFileInfo file = Payload::ParseNotifyFileInfo(Payload::BuildNotifyFileInfo("Yi50eHQ=", 12));
    EXPECT_EQ(file.info, "Yi50eHQ=");
    EXPECT_EQ(file.count, 12);
}

TEST(PayloadNotifyInfo, MirrorDragAndNumbers)
{
    // The mirror drag body is size, count and info, and the 6442450944 size needs 64 bits.
    const Payload::NotifyDragFromMirror m = Payload::ParseNotifyDragFromMirror("6442450944 4 bWlycm9y\n");
    EXPECT_EQ(m.size, 6442450944LL);
    EXPECT_EQ(m.count, 4);
    EXPECT_EQ(m.info, "bWlycm9y");
    const Payload::NotifyDragFromMirror zero = Payload::ParseNotifyDragFromMirror("0 0 keep");
    EXPECT_EQ(zero.size, 0);
    EXPECT_EQ(zero.info, "keep");

    // The number parsers read only a leading number. A trailing newline is accepted, but blank
    // text or text that starts with a non-number gives 0, even when a number follows it, as in "x
    // 5".
    EXPECT_EQ(Payload::ParseInt32("5\n"), 5);
    EXPECT_EQ(Payload::ParseInt32(" "), 0);
    EXPECT_EQ(Payload::ParseInt32("x 5"), 0);
    EXPECT_EQ(Payload::ParseInt64("9000000000"), 9000000000LL);
    EXPECT_EQ(Payload::ParseInt64(""), 0);
}

TEST(PayloadPeerText, ReadsSixTokensRaw)
{
    // The six tokens are stored as they are. The Base64 text, shadow and info are not decoded, and
    // a negative hash is accepted.
    const Payload::PeerTextNotify n = Payload::ParsePeerTextNotify("-12 0 dGV4dA== c2hhZG93 3 aW5mbw==");
    EXPECT_EQ(n.hash, -12);
    EXPECT_EQ(n.sequence, 0);
    EXPECT_EQ(n.text, "dGV4dA==");
    EXPECT_EQ(n.shadow, "c2hhZG93");
    EXPECT_EQ(n.textInfoValue, 3);
    EXPECT_EQ(n.textInfo, "aW5mbw==");
}

TEST(PayloadPeerText, MalformedReadsAsDefaults)
{
    Payload::PeerTextNotify n = Payload::ParsePeerTextNotify("");
    EXPECT_EQ(n.hash, 0);
    EXPECT_EQ(n.text, "");

    // A non-number stops the reading: every later field keeps its default.
    n = Payload::ParsePeerTextNotify("12 x dGV4dA== c2hhZG93 3 aW5mbw==");
    EXPECT_EQ(n.hash, 12);
    EXPECT_EQ(n.sequence, 0);
    EXPECT_EQ(n.text, "");
    EXPECT_EQ(n.shadow, "");
    EXPECT_EQ(n.textInfoValue, 0);
    EXPECT_EQ(n.textInfo, "");

    // A body cut short after the third token fills the fields it has and leaves shadow and the
    // later fields empty.
    n = Payload::ParsePeerTextNotify("7 1 dGV4dA==");
    EXPECT_EQ(n.sequence, 1);
    EXPECT_EQ(n.text, "dGV4dA==");
    EXPECT_EQ(n.shadow, "");
}

// The expected value lists its fields in the same order as the tokens in the body, so each case
// reads like the text it parses.
struct PeerFileCase {
    const char* label;
    std::string body;
    Payload::PeerFileNotify expected;
};

class PayloadPeerFile : public ::testing::TestWithParam<PeerFileCase> {};

void PrintTo(const PeerFileCase& c, std::ostream* os) { *os << c.label; }

// Each field is compared separately so that a failure points to the exact token that was misread.
TEST_P(PayloadPeerFile, ReadsNineTokens)
{
    const PeerFileCase& c = GetParam();
    const Payload::PeerFileNotify n = Payload::ParsePeerFileNotify(c.body);
    EXPECT_EQ(n.notifyType, c.expected.notifyType) << c.label;
    EXPECT_EQ(n.hash, c.expected.hash) << c.label;
    EXPECT_EQ(n.sequence, c.expected.sequence) << c.label;
    EXPECT_EQ(n.nameToken, c.expected.nameToken) << c.label;
    EXPECT_EQ(n.countOrSize, c.expected.countOrSize) << c.label;
    EXPECT_EQ(n.shadowToken, c.expected.shadowToken) << c.label;
    EXPECT_EQ(n.blockSize, c.expected.blockSize) << c.label;
    EXPECT_EQ(n.relayFlag, c.expected.relayFlag) << c.label;
    EXPECT_EQ(n.relayInfo, c.expected.relayInfo) << c.label;
}

// Newlines work as separators just like spaces. The notify type is not checked, so 7 is read
// as-is. A non-number as the second token stops the reading right after the type. The non-number
// size "big" keeps type, hash, sequence and name, and defaults the rest.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PayloadPeerFile,
    ::testing::Values(
        PeerFileCase{"list start", "0 77 0 Yi50eHQ= 3 c2hhZG93 0 0 =", {0, 77, 0, "Yi50eHQ=", 3, "c2hhZG93", 0, 0, "="}},
        PeerFileCase{"list end with 64-bit size",
                     "2 -5 1 bmFtZXM= 8589934592 = 65536 1 aW5mbw==\n",
                     {2, -5, 1, "bmFtZXM=", 8589934592LL, "=", 65536, 1, "aW5mbw=="}},
        PeerFileCase{"newlines separate tokens too", "2\n9\n1\nbg==\n10\n=\n4\n0\nx\n", {2, 9, 1, "bg==", 10, "=", 4, 0, "x"}},
        PeerFileCase{"only the press type", "3", {3, 0, 0, "", 0, "", 0, 0, ""}},
        PeerFileCase{"invalid type is still read", "7 1 2", {7, 1, 2, "", 0, "", 0, 0, ""}},
        PeerFileCase{"drag coming", "5 123456", {5, 123456, 0, "", 0, "", 0, 0, ""}},
        PeerFileCase{"empty body", "", {0, 0, 0, "", 0, "", 0, 0, ""}},
        PeerFileCase{"non-number then more tokens", "0 abc 2 name 5 s 1 1 i", {0, 0, 0, "", 0, "", 0, 0, ""}},
        PeerFileCase{"non-number size stops the rest", "2 4 1 bg== big = 65536 1 i", {2, 4, 1, "bg==", 0, "", 0, 0, ""}}));

} // namespace
