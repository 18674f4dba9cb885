/*
 * Authenticated, encrypted record channel over one Stream. Handshake exchanges random challenges,
 * checks HMAC proofs made with a key derived from the session key, then derives a pair of traffic
 * keys bound to both challenges and sets ready; no record can be sent before that. Records are
 * sealed in place inside space reserved on the stream: ReserveRecord, then SealReserved, which
 * commits it, with Send copying a type byte and payload and ReserveData/SendData letting the
 * caller fill a data payload directly. Input goes through ReadExact, which buffers small reads in
 * inBuffer, and ReceiveInto flushes queued writes before asking the reader for the next record.
 */
#include "SecureChannel.h"

#include "TransferErrors.h"
#include "WireFormat.h"
#include "core/TransferHandshake.h"

#include <chrono>
#include <cstring>

namespace TransferModule {
namespace {

using Crypto::Bytes;
// Bytes in front of each sealed body; every reservation adds it to the plain length and the tag.
constexpr uint32_t kHeaderSize = Wire::kRecordHeaderSize;
// Reads of at least half this size, 131,072 bytes, skip the buffer.
constexpr size_t kInBufferSize = 256 * 1024;

// HMAC(authKey, the proof message of label over both challenges)
bool Proof(const uint8_t authKey[Crypto::kHashSize], const char* label, const SessionSecrets& s,
           const uint8_t* first, const uint8_t* second, uint8_t out[Crypto::kHashSize])
{
    const Bytes msg = Wire::ProofMessage(label, s.pcVector, s.peerVector, first, second);
    return Crypto::HmacSha256(authKey, Crypto::kHashSize, msg.data(), msg.size(), out);
}

// Capped at 0x7FFFFFFF, so even the farthest deadline gives a finite wait that stays below
// INFINITE (0xFFFFFFFF) instead of being cut by the cast.
uint32_t RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // time_point::max() stands for no deadline.
    return ms > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(ms);
}

// Key material that Crypto::Wipe clears when it leaves scope, on every return path of Handshake.
struct SecretBytes {
    uint8_t bytes[Crypto::kHashSize] = {};
    ~SecretBytes() { Crypto::Wipe(bytes, sizeof(bytes)); }
};

} // namespace

SecureChannel::SecureChannel(std::unique_ptr<Stream> stream, uint32_t ioTimeoutMs)
    : stream(std::move(stream)), ioTimeoutMs(ioTimeoutMs)
{
}

SecureChannel::~SecureChannel() = default;

// Fills exactly length bytes, serving buffered bytes first, even once the deadline has passed;
// each stream read waits the smaller of perReadMs and the time left, e.g. 10000 ms per read with
// 3000 ms left gives 3000, and a read returning 0 bytes without error is a disconnect.
uint32_t SecureChannel::ReadExact(void* out, uint32_t length, uint32_t perReadMs, Clock::time_point deadline)
{
    auto* at = static_cast<uint8_t*>(out);
    while (length > 0) {
        const uint32_t remaining = RemainingMs(deadline);
        const uint32_t timeoutMs = remaining < perReadMs ? remaining : perReadMs;
        if (inStart < inEnd) {
            const size_t take = (inEnd - inStart < length) ? inEnd - inStart : length;
            memcpy(at, inBuffer.data() + inStart, take);
            inStart += take;
            at += take;
            length -= static_cast<uint32_t>(take);
            continue;
        }
        if (timeoutMs == 0) return ErrTimeout;
        uint32_t got = 0;
        uint32_t result = 0;
        // A 200,000-byte read goes straight into out, a 100-byte one refills inBuffer.
        if (length >= kInBufferSize / 2 || stream->ReadsAhead()) {
            // Large records go straight into their destination, and so does everything from a
            // stream that has the bytes in memory already (a second copy would only cost).
            result = stream->ReadSome(at, length, &got, timeoutMs);
            if (result == 0 && got > 0) {
                at += got;
                length -= got;
                continue;
            }
        } else {
            // Allocated on the first small read only, so a channel whose stream reads ahead never
            // holds it.
            if (inBuffer.size() != kInBufferSize) inBuffer.resize(kInBufferSize);
            result = stream->ReadSome(inBuffer.data(), kInBufferSize, &got, timeoutMs);
            // Refilled only after every buffered byte was taken (inStart == inEnd), so no unread
            // bytes are dropped.
            inStart = 0;
            inEnd = got;
        }
        if (result != 0) return result;
        if (got == 0) return ErrDisconnected;
    }
    return 0;
}

uint32_t SecureChannel::WriteRaw(const void* data, uint32_t length)
{
    // Anything queued earlier is flushed first, and a flush error ends the write before any of
    // these bytes go out.
    if (const uint32_t result = stream->FlushWrites(ioTimeoutMs)) return result;
    return stream->WriteAll(data, length, ioTimeoutMs);
}

void SecureChannel::SetCancel(HANDLE cancel)
{
    if (stream) stream->SetCancel(cancel);
}

// The peer sends its challenge, checks the engine's proof and answers with its own; the engine
// reads that hello under the first-message limit, replies with its challenge and proof, and checks
// the peer's proof under the whole deadline.
uint32_t SecureChannel::Handshake(ChannelRole role, const SessionSecrets& secrets, uint32_t timeoutMs,
                                  uint32_t firstMessageMs)
{
    // An empty key fails before any byte is sent or read.
    if (secrets.key.empty()) return ErrNoSessionKey;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    // Applies only when firstMessageMs is nonzero and shorter than timeoutMs: 5000 with 30000
    // means the hello must arrive within 5 s and the answer within 30 s; 0 or 40000 leaves the
    // whole deadline.
    const auto firstDeadline =
        firstMessageMs && firstMessageMs < timeoutMs ? start + std::chrono::milliseconds(firstMessageMs) : deadline;
    const auto* ikm = reinterpret_cast<const uint8_t*>(secrets.key.data());
    const Bytes salt = Wire::VectorSalt(secrets.pcVector, secrets.peerVector);

    SecretBytes authPrk;
    SecretBytes authKey;
    // The auth key depends only on the session secrets, so it is the same on every connection; the
    // proofs differ per connection through the challenges.
    if (!Crypto::HkdfExtract(salt, ikm, secrets.key.size(), authPrk.bytes) ||
        !Crypto::HkdfExpand(authPrk.bytes, "qxft/1 auth", authKey.bytes, sizeof(authKey.bytes))) {
        return ErrAuthFailed;
    }

    constexpr size_t kChallengeSize = Wire::kChallengeSize;
    uint8_t peerChallenge[kChallengeSize];
    uint8_t engineChallenge[kChallengeSize];
    uint8_t received[Crypto::kHashSize];
    uint8_t expected[Crypto::kHashSize];
    uint8_t proof[Crypto::kHashSize];
    uint32_t result = 0;

    if (role == ChannelRole::Peer) {
        // 1. peer hello
        uint8_t hello[Wire::kPeerHelloSize];
        if (!Crypto::Random(peerChallenge, kChallengeSize)) return ErrAuthFailed;
        Wire::BuildPeerHello(peerChallenge, hello);
        if ((result = WriteRaw(hello, sizeof(hello))) != 0) return result;
        // 2. engine hello with its proof
        uint8_t reply[Wire::kEngineHelloSize];
        if ((result = ReadExact(reply, sizeof(reply), timeoutMs, deadline)) != 0) return result;
        if ((result = Wire::ParseEngineHello(reply, engineChallenge, received)) != 0) return result;
        if (!Proof(authKey.bytes, "qxft/1 engine proof", secrets, peerChallenge, engineChallenge, expected) ||
            !Crypto::ConstantTimeEqual(expected, received, Crypto::kHashSize)) {
            // Say why we hang up, so that the engine reports a failed proof, not a lost line.
            uint8_t refusal[Wire::kPeerAnswerSize];
            Wire::BuildPeerRefusal(refusal);
            // The refusal's write result is ignored; the handshake fails with ErrAuthFailed either
            // way.
            WriteRaw(refusal, sizeof(refusal));
            return ErrAuthFailed;
        }
        // 3. peer proof
        uint8_t answer[Wire::kPeerAnswerSize];
        // A different label and the challenges in reverse order make this proof differ from the
        // engine's, so the engine's own proof cannot be returned as the answer.
        if (!Proof(authKey.bytes, "qxft/1 peer proof", secrets, engineChallenge, peerChallenge, proof)) {
            return ErrAuthFailed;
        }
        Wire::BuildPeerAnswer(proof, answer);
        if ((result = WriteRaw(answer, sizeof(answer))) != 0) return result;
    } else {
        uint8_t hello[Wire::kPeerHelloSize];
        if ((result = ReadExact(hello, sizeof(hello), timeoutMs, firstDeadline)) != 0) return result;
        if ((result = Wire::ParsePeerHello(hello, peerChallenge)) != 0) return result;
        uint8_t reply[Wire::kEngineHelloSize];
        if (!Crypto::Random(engineChallenge, kChallengeSize)) return ErrAuthFailed;
        if (!Proof(authKey.bytes, "qxft/1 engine proof", secrets, peerChallenge, engineChallenge, proof)) {
            return ErrAuthFailed;
        }
        Wire::BuildEngineHello(engineChallenge, proof, reply);
        if ((result = WriteRaw(reply, sizeof(reply))) != 0) return result;
        uint8_t answer[Wire::kPeerAnswerSize];
        if ((result = ReadExact(answer, sizeof(answer), timeoutMs, deadline)) != 0) return result;
        if ((result = Wire::ParsePeerAnswer(answer, received)) != 0) return result;
        if (!Proof(authKey.bytes, "qxft/1 peer proof", secrets, engineChallenge, peerChallenge, expected) ||
            !Crypto::ConstantTimeEqual(expected, received, Crypto::kHashSize)) {
            // The engine sends nothing on a failed proof; it only returns.
            return ErrAuthFailed;
        }
    }

    // Traffic keys: fresh for every connection because both challenges are in the salt.
    const Bytes trafficSalt = Wire::TrafficSalt(salt, peerChallenge, engineChallenge);
    SecretBytes prk;
    SecretBytes engineToPeer;
    SecretBytes peerToEngine;
    if (!Crypto::HkdfExtract(trafficSalt, ikm, secrets.key.size(), prk.bytes) ||
        !Crypto::HkdfExpand(prk.bytes, "qxft/1 engine to peer", engineToPeer.bytes, Crypto::kKeySize) ||
        !Crypto::HkdfExpand(prk.bytes, "qxft/1 peer to engine", peerToEngine.bytes, Crypto::kKeySize)) {
        return ErrAuthFailed;
    }
    // Each side sends with the key for its own direction and receives with the other, so the
    // engine's sendKey matches the peer's receiveKey.
    const bool engine = role == ChannelRole::Engine;
    if (!sendKey.Init(engine ? engineToPeer.bytes : peerToEngine.bytes) ||
        !receiveKey.Init(engine ? peerToEngine.bytes : engineToPeer.bytes)) {
        return ErrAuthFailed;
    }
    reader.Reserve();
    // Set last, so any failure above leaves the channel refusing records.
    ready = true;
    return 0;
}

uint32_t SecureChannel::ReserveRecord(uint32_t plainLength, uint8_t** record)
{
    // plainLength counts the type byte, so it runs from 1 to 1 + kMaxBlock; the reservation adds
    // the header and the tag.
    if (!ready || plainLength == 0 || plainLength > 1 + Wire::kMaxBlock) return ErrProtocol;
    uint32_t error = 0;
    *record = stream->ReserveWrite(kHeaderSize + plainLength + static_cast<uint32_t>(Crypto::kTagSize), ioTimeoutMs,
                                   &error);
    // A null room with no error code is still reported as ErrProtocol.
    if (!*record) return error ? error : static_cast<uint32_t>(ErrProtocol);
    return 0;
}

uint32_t SecureChannel::SealReserved(uint8_t* record, uint32_t plainLength)
{
    uint8_t* body = record + kHeaderSize;
    // In place: the cipher text takes the place of the plain text, and the tag follows it.
    if (!Wire::SealRecord(sendKey, sendCounter, body, plainLength, record)) return ErrBadRecord;
    const uint32_t sealedLength = plainLength + static_cast<uint32_t>(Crypto::kTagSize);
    // The tamper hook, when set, sees the sealed record before it is committed.
    if (tamper) tamper(sendCounter, record, body, sealedLength);
    ++sendCounter;
    // For a 1 + 1000 byte plain text this commits kHeaderSize + 1001 + kTagSize bytes.
    return stream->CommitWrite(kHeaderSize + sealedLength);
}

uint32_t SecureChannel::Send(uint8_t type, const void* payload, uint32_t length)
{
    if (length > Wire::kMaxBlock) return ErrProtocol;
    uint8_t* record = nullptr;
    if (const uint32_t result = ReserveRecord(1 + length, &record)) return result;
    record[kHeaderSize] = type;
    if (length) memcpy(record + kHeaderSize + 1, payload, length);
    return SealReserved(record, 1 + length);
}

uint32_t SecureChannel::ReserveData(uint32_t length, uint8_t** buffer)
{
    // Cleared first, so a failed reservation leaves SendData refusing with ErrProtocol.
    reservedData = nullptr;
    if (length == 0 || length > Wire::kMaxBlock) return ErrProtocol;
    uint8_t* record = nullptr;
    if (const uint32_t result = ReserveRecord(1 + length, &record)) return result;
    reservedData = record;
    reservedLength = length;
    *buffer = record + kHeaderSize + 1;
    return 0;
}

// Consumes the reservation once; used may be below the reserved length, and only the sealed length
// of used plus the type byte is committed.
uint32_t SecureChannel::SendData(uint32_t used)
{
    uint8_t* record = reservedData;
    reservedData = nullptr;
    if (!ready || !record || used == 0 || used > reservedLength) return ErrProtocol;
    record[kHeaderSize] = Wire::Data;
    return SealReserved(record, 1 + used);
}

uint32_t SecureChannel::Flush()
{
    // Once the stream is gone there is nothing queued, so a flush reports success.
    if (!stream) return 0;
    return stream->FlushWrites(ioTimeoutMs);
}

uint32_t SecureChannel::Receive(uint8_t* type, const uint8_t** payload, uint32_t* length)
{
    return ReceiveInto(type, payload, length, nullptr, 0);
}

uint32_t SecureChannel::ReceiveInto(uint8_t* type, const uint8_t** payload, uint32_t* length, uint8_t* into,
                                    size_t capacity)
{
    if (!ready) return ErrProtocol;
    // Whatever we queued must reach the other side before we wait for its answer.
    if (const uint32_t result = Flush()) return result;
    Wire::Record record;
    if (const uint32_t result = reader.NextInto(*this, receiveKey, &record, into, capacity)) return result;
    *type = record.type;
    *payload = record.payload;
    *length = record.length;
    return 0;
}

// No overall deadline: each wait inside is bounded by ioTimeoutMs alone.
uint32_t SecureChannel::Read(void* out, uint32_t length)
{
    return ReadExact(out, length, ioTimeoutMs, Clock::time_point::max());
}

// Leaves shutdown to the stream's destructor; a PumpedStream there still drains briefly unless its
// caller was cancelled.
void SecureChannel::Close()
{
    stream.reset();
}

void SecureChannel::CloseNow()
{
    if (stream) stream->CloseNow();
    stream.reset();
}

void SecureChannel::WatchIncoming(bool on)
{
    if (stream) stream->WatchIncoming(on);
}

// The flush result is ignored; the stream then waits up to timeoutMs for the other side to close
// before it is released.
void SecureChannel::CloseAfterPeer(uint32_t timeoutMs)
{
    if (stream) {
        Flush();
        stream->CloseGracefully(timeoutMs);
        stream.reset();
    }
}

} // namespace TransferModule
