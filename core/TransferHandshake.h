#pragma once
// The handshake messages of the transfer protocol and the bytes its proofs and keys are
// computed over. The engine and the peer each prove they hold the session key:
//   1. peer hello:   header(peer)   | peer challenge
//   2. engine hello: header(engine) | engine challenge | engine proof
//   3. peer answer:  header(peer)   | peer proof    (or a refusal: flag 1, zero proof)
// A header is the magic, the version, the sender's role and a flag byte. Every message has
// a fixed size, so a reader takes exactly that many bytes and parses them here.
#include "core/TransferWire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TransferModule::Wire {

constexpr size_t kChallengeSize = 32;
constexpr size_t kProofSize = 32;
constexpr size_t kHandshakeHeaderSize = 8;
constexpr size_t kPeerHelloSize = kHandshakeHeaderSize + kChallengeSize;
constexpr size_t kEngineHelloSize = kHandshakeHeaderSize + kChallengeSize + kProofSize;
constexpr size_t kPeerAnswerSize = kHandshakeHeaderSize + kProofSize;

constexpr uint8_t kRoleEngine = 1;
constexpr uint8_t kRolePeer = 2;

void BuildPeerHello(const uint8_t challenge[kChallengeSize], uint8_t out[kPeerHelloSize]);
void BuildEngineHello(const uint8_t challenge[kChallengeSize], const uint8_t proof[kProofSize],
                      uint8_t out[kEngineHelloSize]);
void BuildPeerAnswer(const uint8_t proof[kProofSize], uint8_t out[kPeerAnswerSize]);
// What a peer sends before hanging up on a wrong engine proof, so the engine reports a
// failed proof rather than a lost line.
void BuildPeerRefusal(uint8_t out[kPeerAnswerSize]);

// Each returns 0 or ErrProtocol (not the expected header); ParsePeerAnswer returns
// ErrAuthFailed for the peer's refusal.
uint32_t ParsePeerHello(const uint8_t in[kPeerHelloSize], uint8_t challenge[kChallengeSize]);
uint32_t ParseEngineHello(const uint8_t in[kEngineHelloSize], uint8_t challenge[kChallengeSize],
                          uint8_t proof[kProofSize]);
uint32_t ParsePeerAnswer(const uint8_t in[kPeerAnswerSize], uint8_t proof[kProofSize]);

// The HKDF salt of the authentication key: len|pcVector | len|peerVector (u16 lengths,
// each vector cut at 65535 bytes).
std::vector<uint8_t> VectorSalt(const std::string& pcVector, const std::string& peerVector);
// What a proof is the HMAC of:
//   label | version | len|pcVector | len|peerVector | first challenge | second challenge
std::vector<uint8_t> ProofMessage(const char* label, const std::string& pcVector, const std::string& peerVector,
                                  const uint8_t first[kChallengeSize], const uint8_t second[kChallengeSize]);
// The HKDF salt of the traffic keys: the vector salt, then both challenges, so the keys are
// fresh for every connection.
std::vector<uint8_t> TrafficSalt(const std::vector<uint8_t>& vectorSalt, const uint8_t peerChallenge[kChallengeSize],
                                 const uint8_t engineChallenge[kChallengeSize]);

} // namespace TransferModule::Wire
