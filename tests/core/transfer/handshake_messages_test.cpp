// The handshake messages: each parses only with its own header (magic, version, role,
// flag), and a peer's refusal is told apart from its answer.
#include "core/TransferHandshake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace TransferModule;
using namespace TransferModule::Wire;

namespace {

// Returns n bytes counting up from `first` and wrapping past 255, so Filled(3, 254) gives 254,
// 255, 0. Distinct bytes let memcmp catch a shifted or swapped field.
std::vector<uint8_t> Filled(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

} // namespace

// Each Build writes a whole fixed-size message. Each Parse returns 0 on success and copies the
// challenge or proof back out.
TEST(HandshakeMessages, BuiltMessagesParseBack)
{
    const auto challenge = Filled(kChallengeSize, 1);
    const auto proof = Filled(kProofSize, 100);
    uint8_t gotChallenge[kChallengeSize];
    uint8_t gotProof[kProofSize];

    uint8_t hello[kPeerHelloSize];
    BuildPeerHello(challenge.data(), hello);
    ASSERT_EQ(ParsePeerHello(hello, gotChallenge), 0u);
    EXPECT_EQ(memcmp(gotChallenge, challenge.data(), kChallengeSize), 0);

    uint8_t engine[kEngineHelloSize];
    BuildEngineHello(challenge.data(), proof.data(), engine);
    ASSERT_EQ(ParseEngineHello(engine, gotChallenge, gotProof), 0u);
    EXPECT_EQ(memcmp(gotChallenge, challenge.data(), kChallengeSize), 0);
    EXPECT_EQ(memcmp(gotProof, proof.data(), kProofSize), 0);

    uint8_t answer[kPeerAnswerSize];
    BuildPeerAnswer(proof.data(), answer);
    ASSERT_EQ(ParsePeerAnswer(answer, gotProof), 0u);
    EXPECT_EQ(memcmp(gotProof, proof.data(), kProofSize), 0);

    // A refusal has the same size as an answer, but parsing it returns ErrAuthFailed and yields no
    // proof.
    uint8_t refusal[kPeerAnswerSize];
    BuildPeerRefusal(refusal);
    EXPECT_EQ(ParsePeerAnswer(refusal, gotProof), static_cast<uint32_t>(ErrAuthFailed));
}

// The offsets assume the magic at bytes 0 to 3 (low byte first), the version at 4 and 5, the role
// at 6 and the flag at 7. Changing any one of these bytes must turn a parse into ErrProtocol for
// both hellos.
TEST(HandshakeMessages, AnyOtherHeaderIsAFramingError)
{
    const auto challenge = Filled(kChallengeSize, 1);
    const auto proof = Filled(kProofSize, 100);
    struct Change {
        const char* what;
        size_t at;
        uint8_t value;
    };
    const Change changes[] = {
        {"magic", 0, 0x52}, {"magic high byte", 3, 0x55}, {"version", 4, 2}, {"version high byte", 5, 1},
        {"role", 6, 3},     {"flag", 7, 2},
    };
    for (const Change& c : changes) {
        uint8_t gotChallenge[kChallengeSize];
        uint8_t gotProof[kProofSize];
        uint8_t hello[kPeerHelloSize];
        BuildPeerHello(challenge.data(), hello);
        hello[c.at] = c.value;
        EXPECT_EQ(ParsePeerHello(hello, gotChallenge), static_cast<uint32_t>(ErrProtocol)) << c.what;
        uint8_t engine[kEngineHelloSize];
        BuildEngineHello(challenge.data(), proof.data(), engine);
        engine[c.at] = c.value;
        EXPECT_EQ(ParseEngineHello(engine, gotChallenge, gotProof), static_cast<uint32_t>(ErrProtocol)) << c.what;
        uint8_t refusal[kPeerAnswerSize];
        BuildPeerRefusal(refusal);
        refusal[c.at] = c.value;
        // Offset 7 is the flag, which is what separates a refusal from an answer. A changed flag
        // is therefore not required to fail the refusal as a framing error, and only the other
        // header bytes are checked on it.
        if (c.at != 7) {
            // A refusal from the wrong sender is no refusal.
            EXPECT_EQ(ParsePeerAnswer(refusal, gotProof), static_cast<uint32_t>(ErrProtocol)) << c.what;
        }
    }
    // Each side's message is refused by the other parser.
    uint8_t engine[kEngineHelloSize];
    // An engine hello given to the answer parser must come back as ErrProtocol rather than being
    // read as an answer.
    BuildEngineHello(challenge.data(), proof.data(), engine);
    uint8_t gotProof[kProofSize];
    EXPECT_EQ(ParsePeerAnswer(engine, gotProof), static_cast<uint32_t>(ErrProtocol));
}

TEST(HandshakeMessages, ProofTextsFollowTheProtocol)
{
    const auto first = Filled(kChallengeSize, 1);
    const auto second = Filled(kChallengeSize, 50);
    // Each string is prefixed by its length as a little-endian u16, so "pc" becomes 2, 0, 'p',
    // 'c'.
    const std::vector<uint8_t> salt = VectorSalt("pc", "peer");
    const std::vector<uint8_t> expectedSalt = {2, 0, 'p', 'c', 4, 0, 'p', 'e', 'e', 'r'};
    EXPECT_EQ(salt, expectedSalt);
    // The expected proof text is the label bytes, then the bytes 1 and 0, then the salt, then the
    // first and the second challenge, in that order.
    std::vector<uint8_t> expected = {'l', 'a', 'b', 1, 0};
    expected.insert(expected.end(), expectedSalt.begin(), expectedSalt.end());
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(ProofMessage("lab", "pc", "peer", first.data(), second.data()), expected);
    // A vector longer than a u16 length is cut, never wrapped.
    const std::string huge(70000, 'v');
    // 70000 is more than 0xFFFF, so the length saturates at FF FF and only 65535 bytes follow. The
    // empty second string adds 2 more bytes.
    const std::vector<uint8_t> cut = VectorSalt(huge, "");
    ASSERT_EQ(cut.size(), 2u + 0xFFFF + 2u);
    EXPECT_EQ(cut[0], 0xFF);
    EXPECT_EQ(cut[1], 0xFF);
    // The traffic salt is the same vector salt followed by both challenges, with no label in
    // front.
    std::vector<uint8_t> traffic = salt;
    traffic.insert(traffic.end(), first.begin(), first.end());
    traffic.insert(traffic.end(), second.begin(), second.end());
    EXPECT_EQ(TrafficSalt(salt, first.data(), second.data()), traffic);
}
