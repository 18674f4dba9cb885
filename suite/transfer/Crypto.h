#pragma once
// Thin owners over the Windows CNG primitives the transfer protocol uses:
// HMAC-SHA256, HKDF-SHA256 (RFC 5869, built from CNG HMAC), AES-256-GCM, the system RNG.
// Every function is safe to call from any thread; a GcmKey is used by one thread at a time.
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>

#include "core/TransferRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TransferModule::Crypto {

using Bytes = std::vector<uint8_t>;

constexpr size_t kTagSize = Wire::kTagSize;
constexpr size_t kNonceSize = Wire::kNonceSize;
constexpr size_t kKeySize = Wire::kKeySize;
constexpr size_t kHashSize = 32;

bool Random(void* out, size_t length);

// out receives 32 bytes. Returns false if CNG fails.
bool HmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength,
                uint8_t out[kHashSize]);

bool HkdfExtract(const Bytes& salt, const uint8_t* ikm, size_t ikmLength, uint8_t prk[kHashSize]);
bool HkdfExpand(const uint8_t prk[kHashSize], const std::string& info, uint8_t* out, size_t length);

// Compares without an early exit, so the time taken does not reveal where they differ.
bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t length);

// Overwrites secret bytes before their memory is released.
void Wipe(void* data, size_t length);

// One AES-256-GCM key. Each call is one complete GCM message with its own nonce and tag.
class GcmKey : public Wire::RecordKey {
public:
    GcmKey() = default;
    ~GcmKey() override;
    GcmKey(const GcmKey&) = delete;
    GcmKey& operator=(const GcmKey&) = delete;

    bool Init(const uint8_t key[kKeySize]);
    bool Seal(const uint8_t nonce[kNonceSize], const uint8_t* aad, size_t aadLength,
              const uint8_t* plain, size_t length, uint8_t* cipher, uint8_t tag[kTagSize]) const override;
    // False when the tag does not match (nothing in plain may then be used).
    bool Open(const uint8_t nonce[kNonceSize], const uint8_t* aad, size_t aadLength,
              const uint8_t* cipher, size_t length, const uint8_t tag[kTagSize], uint8_t* plain) const override;

private:
    BCRYPT_KEY_HANDLE key = nullptr;
};

} // namespace TransferModule::Crypto
