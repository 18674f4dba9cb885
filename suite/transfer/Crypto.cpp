/*
 * Wraps Windows CNG for the transfer code: HMAC-SHA256, HKDF built on that HMAC, AES-GCM sealing
 * and opening, secure random bytes and wiping. The two algorithm providers are opened once, on
 * first use, in a function-local static that every function shares. A provider that failed to open
 * stays null, and each function that needs it then returns false instead of calling CNG. A GcmKey
 * must be given its secret with Init before Seal or Open; until then both return false.
 */
#include "Crypto.h"

#include "SecretString.h"

#include <mutex>

namespace TransferModule::Crypto {
namespace {

// Algorithm providers are opened once per process and kept; CNG handles are thread-safe.
struct Providers {
    // Opened with the HMAC flag, so BCryptCreateHash on it takes a secret and yields keyed hashes.
    BCRYPT_ALG_HANDLE hmac = nullptr;
    BCRYPT_ALG_HANDLE aesGcm = nullptr;

    Providers()
    {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&hmac, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                        BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
            hmac = nullptr;
        }
        // The AES handle is switched to GCM chaining once here, so every key made from it is a GCM
        // key.
        if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&aesGcm, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
            const wchar_t* mode = BCRYPT_CHAIN_MODE_GCM;
            if (!BCRYPT_SUCCESS(BCryptSetProperty(aesGcm, BCRYPT_CHAINING_MODE,
                                                  reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                                                  static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t)), 0))) {
                // A provider without GCM mode is closed and treated as unavailable.
                BCryptCloseAlgorithmProvider(aesGcm, 0);
                aesGcm = nullptr;
            }
        } else {
            aesGcm = nullptr;
        }
    }
    ~Providers()
    {
        if (hmac) BCryptCloseAlgorithmProvider(hmac, 0);
        if (aesGcm) BCryptCloseAlgorithmProvider(aesGcm, 0);
    }
    Providers(const Providers&) = delete;
    Providers& operator=(const Providers&) = delete;
};

const Providers& Get()
{
    // A function-local static is built once even when several threads arrive together, so the
    // providers are opened at most once.
    static Providers providers;
    return providers;
}

// Destroys the hash handle on every return path of HmacSha256.
struct HashOwner {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~HashOwner()
    {
        if (handle) BCryptDestroyHash(handle);
    }
};

// Fills one structure for both directions: Seal has CNG write the tag into `tag`, and Open has CNG
// check `tag` against the computed one.
void MakeAuthInfo(BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO& info, const uint8_t* nonce, const uint8_t* aad,
                  size_t aadLength, const uint8_t* tag)
{
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = const_cast<PUCHAR>(nonce);
    info.cbNonce = static_cast<ULONG>(kNonceSize);
    info.pbAuthData = const_cast<PUCHAR>(aad);
    info.cbAuthData = static_cast<ULONG>(aadLength);
    info.pbTag = const_cast<PUCHAR>(tag);
    info.cbTag = static_cast<ULONG>(kTagSize);
}

} // namespace

bool Random(void* out, size_t length)
{
    // A null algorithm handle with this flag uses the system's preferred RNG, so no provider is
    // needed.
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(length),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool HmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength,
                uint8_t out[kHashSize])
{
    const Providers& p = Get();
    if (!p.hmac) {
        return false;
    }
    // CNG refuses a null secret pointer even when its length is zero.
    static const uint8_t emptyKey = 0;
    HashOwner hash;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(p.hmac, &hash.handle, nullptr, 0,
                                         const_cast<PUCHAR>(keyLength ? key : &emptyKey),
                                         static_cast<ULONG>(keyLength), 0))) {
        // Cleared so the destructor does not destroy a handle that was never made.
        hash.handle = nullptr;
        return false;
    }
    // Zero-length data is skipped, so a null data pointer is allowed then.
    if (dataLength && !BCRYPT_SUCCESS(BCryptHashData(hash.handle, const_cast<PUCHAR>(data),
                                                     static_cast<ULONG>(dataLength), 0))) {
        return false;
    }
    return BCRYPT_SUCCESS(BCryptFinishHash(hash.handle, out, static_cast<ULONG>(kHashSize), 0));
}

bool HkdfExtract(const Bytes& salt, const uint8_t* ikm, size_t ikmLength, uint8_t prk[kHashSize])
{
    // RFC 5869: an absent salt is HashLen zero bytes.
    static const uint8_t zeros[kHashSize] = {};
    if (salt.empty()) {
        return HmacSha256(zeros, sizeof(zeros), ikm, ikmLength, prk);
    }
    return HmacSha256(salt.data(), salt.size(), ikm, ikmLength, prk);
}

bool HkdfExpand(const uint8_t prk[kHashSize], const std::string& info, uint8_t* out, size_t length)
{
    // Each output block is tagged by a one-byte counter from 1, so at most 255 blocks of 32 bytes
    // (8160 bytes) can be made, and the counter never wraps.
    if (length > 255 * kHashSize) {
        return false;
    }
    uint8_t block[kHashSize] = {};
    size_t blockLength = 0;
    Bytes input;
    size_t done = 0;
    // Each block is HMAC(prk, previous block, info, counter). For length 40: block 1 hashes info
    // and 0x01 and gives 32 bytes; block 2 hashes those 32 bytes, info and 0x02, and gives the
    // last 8.
    for (uint8_t counter = 1; done < length; ++counter) {
        input.assign(block, block + blockLength);
        input.insert(input.end(), info.begin(), info.end());
        input.push_back(counter);
        if (!HmacSha256(prk, kHashSize, input.data(), input.size(), block)) {
            Wipe(block, sizeof(block));
            return false;
        }
        blockLength = kHashSize;
        // The last block is cut short when fewer than 32 bytes remain.
        const size_t take = (length - done < kHashSize) ? length - done : kHashSize;
        memcpy(out + done, block, take);
        done += take;
    }
    Wipe(block, sizeof(block));
    if (!input.empty()) {
        Wipe(input.data(), input.size());
    }
    return true;
}

bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t length)
{
    // Volatile, and the loop always runs the full length, so the time taken does not depend on
    // where the first difference is.
    volatile uint8_t diff = 0;
    for (size_t i = 0; i < length; ++i) {
        diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
    }
    return diff == 0;
}

void Wipe(void* data, size_t length)
{
    // Null or empty ranges are ignored.
    if (data && length) {
        WipeSecretBytes(data, length);
    }
}

GcmKey::~GcmKey()
{
    if (key) {
        BCryptDestroyKey(key);
    }
}

bool GcmKey::Init(const uint8_t secret[kKeySize])
{
    const Providers& p = Get();
    if (!p.aesGcm) {
        return false;
    }
    // Calling Init again replaces the earlier key.
    if (key) {
        BCryptDestroyKey(key);
        key = nullptr;
    }
    if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(p.aesGcm, &key, nullptr, 0, const_cast<PUCHAR>(secret),
                                                   static_cast<ULONG>(kKeySize), 0))) {
        // A failed Init leaves no key, so Seal and Open then return false.
        key = nullptr;
        return false;
    }
    return true;
}

bool GcmKey::Seal(const uint8_t nonce[kNonceSize], const uint8_t* aad, size_t aadLength, const uint8_t* plain,
                  size_t length, uint8_t* cipher, uint8_t tag[kTagSize]) const
{
    if (!key) {
        return false;
    }
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    MakeAuthInfo(info, nonce, aad, aadLength, tag);
    ULONG written = 0;
    // GCM ciphertext is exactly as long as the plaintext, so both buffers have `length` bytes.
    const NTSTATUS status = BCryptEncrypt(key, const_cast<PUCHAR>(plain), static_cast<ULONG>(length), &info,
                                          nullptr, 0, cipher, static_cast<ULONG>(length), &written, 0);
    return BCRYPT_SUCCESS(status) && written == length;
}

bool GcmKey::Open(const uint8_t nonce[kNonceSize], const uint8_t* aad, size_t aadLength, const uint8_t* cipher,
                  size_t length, const uint8_t tag[kTagSize], uint8_t* plain) const
{
    if (!key) {
        return false;
    }
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    MakeAuthInfo(info, nonce, aad, aadLength, tag);
    ULONG written = 0;
    // A tag mismatch makes BCryptDecrypt fail, so this returns false.
    const NTSTATUS status = BCryptDecrypt(key, const_cast<PUCHAR>(cipher), static_cast<ULONG>(length), &info,
                                          nullptr, 0, plain, static_cast<ULONG>(length), &written, 0);
    return BCRYPT_SUCCESS(status) && written == length;
}

} // namespace TransferModule::Crypto
