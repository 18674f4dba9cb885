#pragma once
// The authenticated, encrypted record layer of the transfer protocol over one Stream.
// Handshake first (challenge and response both ways over the session key and the two
// random vectors), then every record is one AES-256-GCM message under a per-direction
// key, its nonce the direction's record counter. Records are sealed in place in the
// stream's write buffer on the way out and read through a buffer on the way in. Used by one thread at a time.
#include "Crypto.h"
#include "SecretString.h"
#include "Transport.h"
#include "core/TransferRecords.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TransferModule {

// What both sides must hold. The engine's local random vector is pcVector, its remote one
// peerVector; the peer is given the same two. Each is used as its bytes (the UTF-8 text).
struct SessionSecrets {
    SecretString key;  // wiped wherever a copy is dropped
    std::string pcVector;
    std::string peerVector;
};

enum class ChannelRole { Engine, Peer };

class SecureChannel : private Wire::ByteSource {
public:
    SecureChannel(std::unique_ptr<Stream> stream, uint32_t ioTimeoutMs);
    ~SecureChannel() override;
    SecureChannel(const SecureChannel&) = delete;
    SecureChannel& operator=(const SecureChannel&) = delete;

    // Runs the whole handshake under one deadline, timeoutMs from now, however the other
    // side's bytes trickle in; the engine also wants the peer's first message within
    // firstMessageMs (0: the whole time). Returns 0, ErrAuthFailed, ErrProtocol, ErrTimeout,
    // ErrDisconnected, ErrNoSessionKey or ErrCancelled.
    uint32_t Handshake(ChannelRole role, const SessionSecrets& secrets, uint32_t timeoutMs, uint32_t firstMessageMs = 0);

    // See Stream::SetCancel.
    void SetCancel(HANDLE cancel);

    // Queues one record; payload up to the block size (data) or kMaxMetadata.
    uint32_t Send(uint8_t type, const void* payload, uint32_t length);
    // A data record whose payload the caller fills in place, straight in the stream's write
    // buffer: *buffer holds up to length bytes (at most the maximum block) until SendData
    // seals the first used of them. No other call on the channel may come in between.
    uint32_t ReserveData(uint32_t length, uint8_t** buffer);
    uint32_t SendData(uint32_t used);
    uint32_t Flush();

    // Reads the next record. The payload stays valid until the next call on the channel.
    uint32_t Receive(uint8_t* type, const uint8_t** payload, uint32_t* length);
    // As Receive, but a record whose type byte and payload fit in capacity bytes opens into
    // into, and the payload points there.
    uint32_t ReceiveInto(uint8_t* type, const uint8_t** payload, uint32_t* length, uint8_t* into, size_t capacity);

    // The last record has been sent and read: close at once, or after the other side closed.
    void Close();
    void CloseAfterPeer(uint32_t timeoutMs);
    // A cancelled or failed transfer: see Stream::CloseNow.
    void CloseNow();
    // See Stream::WatchIncoming.
    void WatchIncoming(bool on);

    // Test hook: sees every sealed record (its 4-byte length, then the sealed bytes) before
    // it is queued.
    using TamperHook = std::function<void(uint64_t counter, uint8_t* header, uint8_t* sealed, uint32_t length)>;
    void SetTamperHook(TamperHook hook) { tamper = std::move(hook); }

private:
    using Clock = std::chrono::steady_clock;
    // Each wait lasts at most perReadMs and never past deadline.
    uint32_t ReadExact(void* out, uint32_t length, uint32_t perReadMs, Clock::time_point deadline);
    // The record reader's source: each wait lasts at most the I/O time limit.
    uint32_t Read(void* out, uint32_t length) override;
    uint32_t WriteRaw(const void* data, uint32_t length);
    // Room in the stream for one record of plainLength bytes (type byte and payload), which
    // the caller writes after the length; SealReserved seals it there.
    uint32_t ReserveRecord(uint32_t plainLength, uint8_t** record);
    uint32_t SealReserved(uint8_t* record, uint32_t plainLength);

    std::unique_ptr<Stream> stream;
    uint32_t ioTimeoutMs;
    Crypto::GcmKey sendKey;
    Crypto::GcmKey receiveKey;
    uint64_t sendCounter = 0;
    Wire::RecordReader reader;
    bool ready = false;

    uint8_t* reservedData = nullptr;  // a data record being filled, in the stream's buffer
    uint32_t reservedLength = 0;
    std::vector<uint8_t> inBuffer;   // bytes read ahead from the stream
    size_t inStart = 0;
    size_t inEnd = 0;
    TamperHook tamper;
};

} // namespace TransferModule
