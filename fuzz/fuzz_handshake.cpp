// The three handshake messages as the other side may send them, and their builders: the
// first input byte picks a message, the rest are its bytes (cut or padded to its fixed size,
// in a buffer of exactly that size). What a builder writes parses back to the same values;
// a message parses only with its own header, and a refusal never yields a proof.
#include "core/TransferHandshake.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace TransferModule;

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

// Copies the input into a heap block of exactly `want` bytes, zero-filling what the input lacks
// and dropping what it has beyond that. For example, 3 input bytes and a want of 10 give those 3
// bytes followed by 7 zeros. Because the block is exactly the message size, any parser read past
// the message falls outside the allocation.
std::unique_ptr<uint8_t[]> Exactly(const uint8_t* data, size_t size, size_t want)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[want]);
    memset(out.get(), 0, want);
    memcpy(out.get(), data, size < want ? size : want);
    return out;
}

// The first kChallengeSize input bytes become the challenge and the next kProofSize bytes the
// proof. Bytes the input does not reach stay zero from the initializers, so even a short input
// drives every builder.
void CheckRoundTrips(const uint8_t* data, size_t size)
{
    uint8_t challenge[Wire::kChallengeSize] = {};
    uint8_t proof[Wire::kProofSize] = {};
    memcpy(challenge, data, size < sizeof(challenge) ? size : sizeof(challenge));
    if (size > sizeof(challenge)) {
        const size_t rest = size - sizeof(challenge);
        memcpy(proof, data + sizeof(challenge), rest < sizeof(proof) ? rest : sizeof(proof));
    }
    uint8_t gotChallenge[Wire::kChallengeSize];
    uint8_t gotProof[Wire::kProofSize];

    uint8_t peerHello[Wire::kPeerHelloSize];
    Wire::BuildPeerHello(challenge, peerHello);
    Require(Wire::ParsePeerHello(peerHello, gotChallenge) == 0);
    Require(memcmp(gotChallenge, challenge, sizeof(challenge)) == 0);

    uint8_t engineHello[Wire::kEngineHelloSize];
    Wire::BuildEngineHello(challenge, proof, engineHello);
    Require(Wire::ParseEngineHello(engineHello, gotChallenge, gotProof) == 0);
    Require(memcmp(gotChallenge, challenge, sizeof(challenge)) == 0 && memcmp(gotProof, proof, sizeof(proof)) == 0);
    // A peer never takes an engine's message for its own, nor the other way round.
    Require(Wire::ParsePeerAnswer(engineHello, gotProof) == ErrProtocol);

    uint8_t answer[Wire::kPeerAnswerSize];
    Wire::BuildPeerAnswer(proof, answer);
    Require(Wire::ParsePeerAnswer(answer, gotProof) == 0 && memcmp(gotProof, proof, sizeof(proof)) == 0);
    // A refusal fills a buffer of peer-answer size but must parse as ErrAuthFailed, kept apart
    // from ErrProtocol.
    uint8_t refusal[Wire::kPeerAnswerSize];
    Wire::BuildPeerRefusal(refusal);
    Require(Wire::ParsePeerAnswer(refusal, gotProof) == ErrAuthFailed);
}

// The first data byte modulo size + 1 picks the split, so the cut runs from 0 to size inclusive.
// For example, size 5 with data[0] = 13 gives cut 13 % 6 = 1: pc is that one byte and peer is the
// other 4.
void CheckProofText(const uint8_t* data, size_t size)
{
    const size_t cut = size ? data[0] % (size + 1) : 0;
    const std::string pc(reinterpret_cast<const char*>(data), cut);
    const std::string peer(reinterpret_cast<const char*>(data) + cut, size - cut);
    // The two challenges differ only in their first byte (1 and 2); the rest is zero.
    const uint8_t first[Wire::kChallengeSize] = {1};
    const uint8_t second[Wire::kChallengeSize] = {2};
    const std::vector<uint8_t> salt = Wire::VectorSalt(pc, peer);
    // The salt is 4 bytes longer than the two strings together. Its first two bytes hold pc's
    // length, low byte first, and pc's bytes follow.
    Require(salt.size() == 4 + pc.size() + peer.size());
    Require(salt[0] == (pc.size() & 0xFF) && salt[1] == (pc.size() >> 8));
    Require(memcmp(salt.data() + 2, pc.data(), pc.size()) == 0);
    const std::vector<uint8_t> msg = Wire::ProofMessage("qxft/1 engine proof", pc, peer, first, second);
    // The message is the label, 2 more bytes, the salt and the two challenges. The salt must sit
    // directly before the two challenges at the end.
    Require(msg.size() == strlen("qxft/1 engine proof") + 2 + salt.size() + 2 * Wire::kChallengeSize);
    Require(memcmp(msg.data() + msg.size() - 2 * Wire::kChallengeSize - salt.size(), salt.data(), salt.size()) == 0);
    const std::vector<uint8_t> traffic = Wire::TrafficSalt(salt, first, second);
    Require(traffic.size() == salt.size() + 2 * Wire::kChallengeSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no byte left to pick a message with.
    if (size == 0) return 0;
    // The picks 0 to 4 select a case; pick 4 falls to the default.
    const uint8_t pick = data[0] % 5;
    ++data;
    --size;
    uint8_t challenge[Wire::kChallengeSize];
    uint8_t proof[Wire::kProofSize];
    switch (pick) {
    case 0: {
        auto in = Exactly(data, size, Wire::kPeerHelloSize);
        const uint32_t r = Wire::ParsePeerHello(in.get(), challenge);
        Require(r == 0 || r == ErrProtocol);
        // On success the challenge must be the bytes immediately after the header.
        Require(r != 0 || memcmp(challenge, in.get() + Wire::kHandshakeHeaderSize, sizeof(challenge)) == 0);
        break;
    }
    case 1: {
        auto in = Exactly(data, size, Wire::kEngineHelloSize);
        const uint32_t r = Wire::ParseEngineHello(in.get(), challenge, proof);
        Require(r == 0 || r == ErrProtocol);
        // A parse counts as success only with the engine role in byte 6.
        Require(r != 0 || in.get()[6] == Wire::kRoleEngine);
        break;
    }
    case 2: {
        auto in = Exactly(data, size, Wire::kPeerAnswerSize);
        const uint32_t r = Wire::ParsePeerAnswer(in.get(), proof);
        Require(r == 0 || r == ErrProtocol || r == ErrAuthFailed);
        // A successful peer answer needs the peer role in byte 6 and zero in byte 7.
        Require(r != 0 || (in.get()[6] == Wire::kRolePeer && in.get()[7] == 0));
        break;
    }
    case 3:
        CheckRoundTrips(data, size);
        break;
    default:
        CheckProofText(data, size);
        break;
    }
    return 0;
}
