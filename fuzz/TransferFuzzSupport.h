#pragma once
// Shared pieces of the transfer engine's fuzz targets.
//
// TransparentKey stands in for AES-256-GCM in the native build: it copies the plain text
// and makes a tag from the nonce and the additional data only. So a mutated payload still
// opens and reaches the parsers behind the record layer (a real cipher would stop every
// mutation at the tag), while the record counter and the length header stay bound to each
// record as they are under GCM. It protects nothing; the real cipher is tested under Wine.
#include "core/TransferRecords.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace TransferFuzz {

inline void Require(bool ok)
{
    if (!ok) std::abort();
}

class TransparentKey : public TransferModule::Wire::RecordKey {
public:
    bool Seal(const uint8_t nonce[TransferModule::Wire::kNonceSize], const uint8_t* aad, size_t aadLength,
              const uint8_t* plain, size_t length, uint8_t* cipher,
              uint8_t tag[TransferModule::Wire::kTagSize]) const override
    {
        if (length) memmove(cipher, plain, length);
        MakeTag(nonce, aad, aadLength, tag);
        return true;
    }
    bool Open(const uint8_t nonce[TransferModule::Wire::kNonceSize], const uint8_t* aad, size_t aadLength,
              const uint8_t* cipher, size_t length, const uint8_t tag[TransferModule::Wire::kTagSize],
              uint8_t* plain) const override
    {
        uint8_t expected[TransferModule::Wire::kTagSize];
        MakeTag(nonce, aad, aadLength, expected);
        if (memcmp(expected, tag, sizeof(expected)) != 0) return false;
        if (length) memmove(plain, cipher, length);
        return true;
    }

private:
    static void MakeTag(const uint8_t* nonce, const uint8_t* aad, size_t aadLength, uint8_t* tag)
    {
        memset(tag, 0x5A, TransferModule::Wire::kTagSize);
        memcpy(tag, nonce + 4, 8);
        for (size_t i = 0; i < aadLength && i < 4; ++i) tag[8 + i] = aad[i];
    }
};

// A stream that ends after its bytes, as a closed connection does.
class MemorySource : public TransferModule::Wire::ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint32_t Read(void* out, uint32_t length) override
    {
        if (length > size - at) {
            at = size;
            return TransferModule::ErrDisconnected;
        }
        memcpy(out, data + at, length);
        at += length;
        return 0;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// Seals records one after another, as a sender's channel does.
class RecordStream {
public:
    bool Add(uint8_t type, const uint8_t* payload, uint32_t length)
    {
        std::vector<uint8_t> plain(1 + length);
        plain[0] = type;
        if (length) memcpy(plain.data() + 1, payload, length);
        const size_t at = bytes.size();
        bytes.resize(at + TransferModule::Wire::kRecordHeaderSize + plain.size() + TransferModule::Wire::kTagSize);
        return TransferModule::Wire::SealRecord(key, counter++, plain.data(), static_cast<uint32_t>(plain.size()),
                                               bytes.data() + at);
    }
    std::vector<uint8_t>& Bytes() { return bytes; }
    const TransparentKey& Key() const { return key; }

private:
    TransparentKey key;
    uint64_t counter = 0;
    std::vector<uint8_t> bytes;
};

} // namespace TransferFuzz
