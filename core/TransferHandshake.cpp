/*
 * Builds and parses the three fixed-size handshake messages, and assembles the byte strings that
 * the handshake's salts and proofs are computed over. Every message starts with the same 8-byte
 * header from PutHeader. Each parser accepts a message only when all eight header bytes match what
 * it expects, then copies out the fixed fields that follow. VectorSalt, ProofMessage and
 * TrafficSalt length-prefix the two variable vectors so that the boundary between them stays
 * unambiguous. TrafficSalt extends a VectorSalt result with both challenges.
 */
#include "core/TransferHandshake.h"

#include <cstring>

namespace TransferModule::Wire {

namespace {

constexpr uint8_t kRefused = 1;  // flag byte of a peer's answer: the engine's proof was wrong

// Header layout: the magic little-endian in bytes 0-3, the version little-endian in bytes 4-5, the
// role in byte 6 and the flag in byte 7.
void PutHeader(uint8_t* out, uint8_t role, uint8_t flag)
{
    for (size_t i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(kMagic >> (8 * i));
    }
    out[4] = static_cast<uint8_t>(kVersion & 0xFF);
    out[5] = static_cast<uint8_t>(kVersion >> 8);
    out[6] = role;
    out[7] = flag;
}

// Builds the expected header and compares all eight bytes, so a wrong magic, version, role or flag
// each gives false.
bool HasHeader(const uint8_t* in, uint8_t role, uint8_t flag)
{
    uint8_t expected[kHandshakeHeaderSize];
    PutHeader(expected, role, flag);
    return memcmp(in, expected, sizeof(expected)) == 0;
}

void AppendPrefixed(std::vector<uint8_t>& out, const std::string& text)
{
    // Lengths above 65535 are clamped, and only the first 65535 bytes are appended; a 70000-byte
    // text becomes the prefix FF FF followed by 65535 bytes.
    const auto n = static_cast<uint16_t>(text.size() > 0xFFFF ? 0xFFFF : text.size());
    out.push_back(static_cast<uint8_t>(n & 0xFF));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.insert(out.end(), text.begin(), text.begin() + n);
}

} // namespace

void BuildPeerHello(const uint8_t challenge[kChallengeSize], uint8_t out[kPeerHelloSize])
{
    PutHeader(out, kRolePeer, 0);
    memcpy(out + kHandshakeHeaderSize, challenge, kChallengeSize);
}

void BuildEngineHello(const uint8_t challenge[kChallengeSize], const uint8_t proof[kProofSize],
                      uint8_t out[kEngineHelloSize])
{
    PutHeader(out, kRoleEngine, 0);
    memcpy(out + kHandshakeHeaderSize, challenge, kChallengeSize);
    memcpy(out + kHandshakeHeaderSize + kChallengeSize, proof, kProofSize);
}

void BuildPeerAnswer(const uint8_t proof[kProofSize], uint8_t out[kPeerAnswerSize])
{
    PutHeader(out, kRolePeer, 0);
    memcpy(out + kHandshakeHeaderSize, proof, kProofSize);
}

void BuildPeerRefusal(uint8_t out[kPeerAnswerSize])
{
    // Zeroing the whole buffer first leaves the refusal's proof field all zeros.
    memset(out, 0, kPeerAnswerSize);
    PutHeader(out, kRolePeer, kRefused);
}

uint32_t ParsePeerHello(const uint8_t in[kPeerHelloSize], uint8_t challenge[kChallengeSize])
{
    if (!HasHeader(in, kRolePeer, 0)) return ErrProtocol;
    memcpy(challenge, in + kHandshakeHeaderSize, kChallengeSize);
    return 0;
}

uint32_t ParseEngineHello(const uint8_t in[kEngineHelloSize], uint8_t challenge[kChallengeSize],
                          uint8_t proof[kProofSize])
{
    if (!HasHeader(in, kRoleEngine, 0)) return ErrProtocol;
    memcpy(challenge, in + kHandshakeHeaderSize, kChallengeSize);
    memcpy(proof, in + kHandshakeHeaderSize + kChallengeSize, kProofSize);
    return 0;
}

uint32_t ParsePeerAnswer(const uint8_t in[kPeerAnswerSize], uint8_t proof[kProofSize])
{
    // A refusal's proof bytes carry nothing; only its header counts.
    if (HasHeader(in, kRolePeer, kRefused)) return ErrAuthFailed;
    if (!HasHeader(in, kRolePeer, 0)) return ErrProtocol;
    memcpy(proof, in + kHandshakeHeaderSize, kProofSize);
    return 0;
}

std::vector<uint8_t> VectorSalt(const std::string& pcVector, const std::string& peerVector)
{
    std::vector<uint8_t> salt;
    AppendPrefixed(salt, pcVector);
    AppendPrefixed(salt, peerVector);
    return salt;
}

std::vector<uint8_t> ProofMessage(const char* label, const std::string& pcVector, const std::string& peerVector,
                                  const uint8_t first[kChallengeSize], const uint8_t second[kChallengeSize])
{
    // The label contributes its bytes without the terminating NUL.
    std::vector<uint8_t> msg(label, label + strlen(label));
    msg.push_back(static_cast<uint8_t>(kVersion & 0xFF));
    msg.push_back(static_cast<uint8_t>(kVersion >> 8));
    AppendPrefixed(msg, pcVector);
    AppendPrefixed(msg, peerVector);
    // The two challenges are appended in argument order, so the caller decides which comes first.
    msg.insert(msg.end(), first, first + kChallengeSize);
    msg.insert(msg.end(), second, second + kChallengeSize);
    return msg;
}

std::vector<uint8_t> TrafficSalt(const std::vector<uint8_t>& vectorSalt, const uint8_t peerChallenge[kChallengeSize],
                                 const uint8_t engineChallenge[kChallengeSize])
{
    // Copies the vector salt, then appends the peer challenge before the engine challenge.
    std::vector<uint8_t> salt = vectorSalt;
    salt.insert(salt.end(), peerChallenge, peerChallenge + kChallengeSize);
    salt.insert(salt.end(), engineChallenge, engineChallenge + kChallengeSize);
    return salt;
}

} // namespace TransferModule::Wire
