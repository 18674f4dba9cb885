/*
 * Computes SHA-256 with the Windows CNG API. A small wrapper owns the algorithm provider and the
 * hash object. Files are fed through it in 1 MiB reads, and the 32-byte digest is rendered as 64
 * lower-case hex digits. Any failed open, read or hash step gives an empty string.
 */
#include "Checksum.h"

#include <windows.h>
#include <bcrypt.h>

#include <memory>
#include <vector>

namespace Emu {

namespace {

struct AlgCloser {
    void operator()(BCRYPT_ALG_HANDLE alg) const { BCryptCloseAlgorithmProvider(alg, 0); }
};
struct HashCloser {
    void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

class Sha256 {
public:
    // If opening the provider or creating the hash fails, hash stays null, and Update and Hex then
    // report failure instead of using a null handle.
    Sha256()
    {
        BCRYPT_ALG_HANDLE rawAlg = nullptr;
        if (BCryptOpenAlgorithmProvider(&rawAlg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
            return;
        }
        alg.reset(rawAlg);
        BCRYPT_HASH_HANDLE rawHash = nullptr;
        if (BCryptCreateHash(alg.get(), &rawHash, nullptr, 0, nullptr, 0, 0) == 0) {
            hash.reset(rawHash);
        }
    }
    bool Update(const void* data, ULONG length)
    {
        return hash && BCryptHashData(hash.get(), static_cast<PUCHAR>(const_cast<void*>(data)), length, 0) == 0;
    }
    std::string Hex()
    {
        unsigned char digest[32] = {};
        if (!hash || BCryptFinishHash(hash.get(), digest, sizeof(digest), 0) != 0) {
            return std::string();
        }
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char b : digest) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }

private:
    // Declared before hash, so hash is destroyed first and the provider it was created from is
    // closed last.
    std::unique_ptr<void, AlgCloser> alg;
    std::unique_ptr<void, HashCloser> hash;
};

} // namespace

std::string Sha256OfFile(const std::wstring& path, int64_t* size)
{
    HANDLE raw = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    std::unique_ptr<void, HandleCloser> file(raw);
    Sha256 sha;
    std::vector<char> buffer(1 << 20);
    int64_t total = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
            return std::string();
        }
        // A successful ReadFile of zero bytes marks the end of the file.
        if (read == 0) {
            break;
        }
        if (!sha.Update(buffer.data(), read)) {
            return std::string();
        }
        total += read;
    }
    // Written only after the whole file has been hashed; on any failure the caller's value is left
    // unchanged.
    if (size) {
        *size = total;
    }
    return sha.Hex();
}

std::string Sha256OfBytes(const std::string& bytes)
{
    Sha256 sha;
    if (!sha.Update(bytes.data(), static_cast<ULONG>(bytes.size()))) {
        return std::string();
    }
    return sha.Hex();
}

} // namespace Emu
