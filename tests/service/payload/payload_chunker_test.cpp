// Names messages: chunking at the joined-length limit.
#include "messages/Payload.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Tests NameChunker, which takes names one at a time, joins them with '|', and passes each message
// body to a callback as "1 " followed by the Base64 of the joined names. Only the closing message
// sent by Finish ends in a newline. A message is cut right after the name whose addition makes the
// joined UTF-8 byte length pass NameListChunkLimit. A total equal to the limit does not cut, so a
// list that passes the limit exactly at its last name is followed by an empty closing message.
// SendAll calls Add for each name and then Finish, and collects the bodies in the order they were
// sent.
constexpr size_t Limit = Payload::NameListChunkLimit;

std::string Name(size_t bytes, char fill)
{
    return std::string(bytes, fill);
}

// n copies of U+4E2D (three UTF-8 bytes each).
std::string Wide3(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += "\xe4\xb8\xad";
    }
    return out;
}

std::vector<std::string> SendAll(const std::vector<std::string>& names)
{
    std::vector<std::string> sent;
    // The chunker is local to this function, so the callback's reference to sent never outlives
    // the vector.
    Payload::NameChunker chunker([&sent](const std::string& body) { sent.push_back(body); });
    for (const std::string& name : names) {
        chunker.Add(name);
    }
    chunker.Finish();
    return sent;
}

TEST(PayloadNameChunker, SmallListIsOneClosingMessage)
{
    EXPECT_EQ(SendAll({"a.txt", "b.txt"}), std::vector<std::string>{"1 YS50eHR8Yi50eHQ=\n"});
}

TEST(PayloadNameChunker, NothingAddedStillClosesWellFormed)
{
    // Finish with no names still sends a closing body, with an empty token between "1 " and the
    // newline.
    EXPECT_EQ(SendAll({}), std::vector<std::string>{"1 \n"});
}

TEST(PayloadNameChunker, StartsOverAfterFinish)
{
    std::vector<std::string> sent;
    Payload::NameChunker chunker([&sent](const std::string& body) { sent.push_back(body); });
    chunker.Add("a.txt");
    chunker.Finish();
    chunker.Add("b.txt");
    chunker.Finish();
    // Finish resets the chunker's state, so the second batch carries only b.txt and not a.txt
    // again.
    EXPECT_EQ(sent, (std::vector<std::string>{"1 " + Payload::Base64Encode("a.txt") + "\n", "1 Yi50eHQ=\n"}));
}

struct ChunkCase {
    const char* label;
    std::vector<std::string> names;
    // Indices of the names each message carries, in order; the last message has the newline.
    std::vector<std::vector<size_t>> messages;
};

class PayloadChunkBoundary : public ::testing::TestWithParam<ChunkCase> {};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.label; }

// For each message, the test checks the "1 " prefix, that only the last message has the newline,
// and that the token has no space or newline that would split it on the wire. It then checks that
// the token both equals the encoding of the expected names and decodes back to them. An empty
// token is compared directly because Base64Decode logs an error on empty input.
TEST_P(PayloadChunkBoundary, CutsRightAfterTheNameThatPassesTheLimit)
{
    const ChunkCase& c = GetParam();
    const std::vector<std::string> sent = SendAll(c.names);
    ASSERT_EQ(sent.size(), c.messages.size()) << c.label;
    for (size_t m = 0; m < sent.size(); ++m) {
        const bool last = m + 1 == sent.size();
        std::string expected;
        for (size_t k = 0; k < c.messages[m].size(); ++k) {
            expected += (k ? "|" : "") + c.names[c.messages[m][k]];
        }
        const std::string& body = sent[m];
        ASSERT_EQ(body.compare(0, 2, "1 "), 0) << c.label << " message " << m;
        ASSERT_EQ(!body.empty() && body.back() == '\n', last) << c.label << " message " << m;
        // The token is the body without its two-character prefix, and without the final newline
        // when this is the last message.
        const std::string token = body.substr(2, body.size() - 2 - (last ? 1 : 0));
        EXPECT_EQ(token.find_first_of(" \n"), std::string::npos) << c.label << " message " << m;
        EXPECT_EQ(token, Payload::Base64Encode(expected)) << c.label << " message " << m;
        // The token really carries the names (not just any matching encoding of them).
        EXPECT_EQ(token.empty() ? std::string() : Payload::Base64Decode(token), expected)
            << c.label << " message " << m;
    }
}

// Worked numbers: (Limit/2-1) + 1 separator + Limit/2 equals Limit exactly, so the list stays in
// one message. Limit/2 + 1 + Limit/2 is Limit+1, so the cut comes right after 'b'. In the case
// that passes twice, 'a' alone at Limit does not cut, adding the separator and 'b' passes the
// limit, and the same happens with 'c' then 'd', which leaves 'e' for the closing message.
INSTANTIATE_TEST_SUITE_P(
    Limits, PayloadChunkBoundary,
    ::testing::Values(
        ChunkCase{"joined exactly at the limit stays in one message",
                  {Name(Limit / 2 - 1, 'a'), Name(Limit / 2, 'b')},
                  {{0, 1}}},
        ChunkCase{"one byte over before the last name gives two messages",
                  {Name(Limit / 2, 'a'), Name(Limit / 2, 'b'), Name(10, 'c')},
                  {{0, 1}, {2}}},
        ChunkCase{"passing exactly at the last name closes with an empty message",
                  {Name(Limit / 2, 'a'), Name(Limit / 2, 'b')},
                  {{0, 1}, {}}},
        ChunkCase{"one name over the limit on its own", {Name(Limit + 1, 'a')}, {{0}, {}}},
        ChunkCase{"one name exactly at the limit", {Name(Limit, 'a')}, {{0}}},
        ChunkCase{"limit passed twice",
                  {Name(Limit, 'a'), Name(1, 'b'), Name(Limit, 'c'), Name(5, 'd'), Name(3, 'e')},
                  {{0, 1}, {2, 3}, {4}}},
        ChunkCase{"the limit counts UTF-8 bytes", {Wide3(Limit / 3)}, {{0}}},
        ChunkCase{"multi-byte names passing the limit", {Wide3(Limit / 3), "x", "y"}, {{0, 1}, {2}}}));

} // namespace
