/*
 * Frames the records sent after the handshake. SealRecord writes a length header, the sealed type
 * byte and payload, and the tag. RecordReader reads these records back one by one. Both sides
 * derive the nonce from a per-direction record counter and pass the 4-byte header as additional
 * data. So the reader's counter and the header must both match the sender's for a record to open.
 */
#include "core/TransferRecords.h"

#include <cstring>

namespace TransferModule::Wire {

void RecordNonce(uint64_t counter, uint8_t nonce[kNonceSize])
{
    // Bytes 0-3 stay zero and bytes 4-11 hold the counter little-endian; counter 1 sets byte 4 to
    // 01 and leaves every other byte 00.
    memset(nonce, 0, kNonceSize);
    for (size_t i = 0; i < 8; ++i) {
        nonce[4 + i] = static_cast<uint8_t>(counter >> (8 * i));
    }
}

namespace {

void PutLength(uint32_t length, uint8_t out[kRecordHeaderSize])
{
    for (size_t i = 0; i < kRecordHeaderSize; ++i) {
        out[i] = static_cast<uint8_t>(length >> (8 * i));
    }
}

uint32_t GetLength(const uint8_t in[kRecordHeaderSize])
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

} // namespace

bool SealRecord(const RecordKey& key, uint64_t counter, const uint8_t* plain, uint32_t plainLength, uint8_t* out)
{
    if (plainLength == 0 || plainLength > 1 + kMaxBlock) {
        return false;
    }
    // The header counts the tag too: 5 plain bytes give a length of 21 and fill 4 + 5 + 16 = 25
    // bytes of out.
    PutLength(plainLength + static_cast<uint32_t>(kTagSize), out);
    uint8_t* body = out + kRecordHeaderSize;
    uint8_t nonce[kNonceSize];
    RecordNonce(counter, nonce);
    return key.Seal(nonce, out, kRecordHeaderSize, plain, plainLength, body, body + plainLength);
}

void RecordReader::Reserve()
{
    sealed.resize(kMaxSealed);
    plain.resize(kMaxSealed - kTagSize);
}

uint32_t RecordReader::Next(ByteSource& source, const RecordKey& key, Record* record)
{
    return NextInto(source, key, record, nullptr, 0);
}

uint32_t RecordReader::NextInto(ByteSource& source, const RecordKey& key, Record* record, uint8_t* into,
                                size_t capacity)
{
    uint8_t header[kRecordHeaderSize];
    if (const uint32_t result = source.Read(header, kRecordHeaderSize)) return result;
    // The smallest accepted length, 17, is a type byte plus the tag, which yields an empty
    // payload.
    const uint32_t sealedLength = GetLength(header);
    // Checked before anything is read into memory for it.
    if (sealedLength < 1 + kTagSize || sealedLength > kMaxSealed) return ErrProtocol;
    // Grows to the largest record seen unless Reserve made room for any.
    if (sealed.size() < sealedLength) {
        sealed.resize(sealedLength);
        plain.resize(sealedLength - kTagSize);
    }
    if (const uint32_t result = source.Read(sealed.data(), sealedLength)) return result;
    const uint32_t plainLength = sealedLength - static_cast<uint32_t>(kTagSize);
    // Falls back to the reader's own buffer when no caller buffer is given or the record does not
    // fit in it.
    uint8_t* out = into && plainLength <= capacity ? into : plain.data();
    uint8_t nonce[kNonceSize];
    RecordNonce(counter, nonce);
    if (!key.Open(nonce, header, kRecordHeaderSize, sealed.data(), plainLength, sealed.data() + plainLength, out)) {
        return ErrBadRecord;
    }
    // The counter advances only after a record opens, so a record that fails does not use up a
    // number.
    ++counter;
    record->type = out[0];
    record->payload = out + 1;
    record->length = plainLength - 1;
    return 0;
}

} // namespace TransferModule::Wire
