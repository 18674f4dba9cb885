#pragma once
// The framing of the transfer protocol's records after the handshake: a 4-byte length,
// then one sealed message (type byte and payload, then the tag) whose nonce is the
// direction's record counter and whose additional data is the length. The length is
// checked before anything is read for it, and records only open in order.
// The cipher is behind RecordKey: AES-256-GCM over CNG in the engine; the native fuzz
// build brings its own.
#include "core/TransferWire.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TransferModule::Wire {

constexpr size_t kTagSize = 16;
constexpr size_t kNonceSize = 12;
constexpr size_t kKeySize = 32;
constexpr uint32_t kRecordHeaderSize = 4;
// type byte + largest payload + tag
constexpr uint32_t kMaxSealed = 1 + kMaxBlock + static_cast<uint32_t>(kTagSize);

// One direction's authenticated cipher. Each call is one complete message.
class RecordKey {
public:
    virtual ~RecordKey() = default;
    virtual bool Seal(const uint8_t nonce[kNonceSize], const uint8_t* aad, size_t aadLength, const uint8_t* plain,
                      size_t length, uint8_t* cipher, uint8_t tag[kTagSize]) const = 0;
    // False when the tag does not match (nothing in plain may then be used).
    virtual bool Open(const uint8_t nonce[kNonceSize], const uint8_t* aad, size_t aadLength, const uint8_t* cipher,
                      size_t length, const uint8_t tag[kTagSize], uint8_t* plain) const = 0;
};

// The nonce of record number counter: 4 zero bytes, then the counter little-endian.
void RecordNonce(uint64_t counter, uint8_t nonce[kNonceSize]);

// Seals plain (the type byte and the payload, 1..1 + kMaxBlock bytes) as record number
// counter into out, which holds kRecordHeaderSize + plainLength + kTagSize bytes.
bool SealRecord(const RecordKey& key, uint64_t counter, const uint8_t* plain, uint32_t plainLength, uint8_t* out);

// Where records are read from. Read fills exactly length bytes or returns the error
// (end of stream, time-out, cancel) that ends the channel.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint32_t Read(void* out, uint32_t length) = 0;
};

struct Record {
    uint8_t type = 0;
    const uint8_t* payload = nullptr;  // valid until the reader's next call
    uint32_t length = 0;
};

// Reads and opens one direction's records in order. Used by one thread at a time.
class RecordReader {
public:
    // Makes room for the largest record at once, so that no record allocates later.
    void Reserve();
    // 0, ErrProtocol (a length outside the bounds), ErrBadRecord (did not open: forged,
    // damaged, reordered or replayed), or the source's error.
    uint32_t Next(ByteSource& source, const RecordKey& key, Record* record);
    // As Next, but a record whose type byte and payload fit in capacity bytes opens into
    // into (a data record straight into the disk writer's buffer, saving a copy).
    uint32_t NextInto(ByteSource& source, const RecordKey& key, Record* record, uint8_t* into, size_t capacity);
    uint64_t Counter() const { return counter; }
    // Starts again at record 0 (a new connection), keeping the buffers.
    void Restart() { counter = 0; }

private:
    uint64_t counter = 0;
    std::vector<uint8_t> sealed;
    std::vector<uint8_t> plain;
};

} // namespace TransferModule::Wire
