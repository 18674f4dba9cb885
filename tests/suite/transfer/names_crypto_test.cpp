// Free-name numbering and the CNG building blocks of the channel.
#include "Crypto.h"
#include "SafeNames.h"
#include "core/SafeName.h"

#include <gtest/gtest.h>

#include <string>

using namespace TransferModule;

namespace {

// Per these expectations, the number goes before the last dot only, so "archive.tar.gz" keeps
// ".tar" in its stem, and ".profile" takes the number at the end. The long name is 251 letters
// plus ".txt", 255 characters; adding " (12)" would make 260, so the stem must shrink while the
// 9-character " (12).txt" stays whole.
TEST(TransferNumberedNames, InsertsTheNumberBeforeTheExtension)
{
    EXPECT_EQ(NumberedName(L"name.ext", 2), L"name (2).ext");
    EXPECT_EQ(NumberedName(L"archive.tar.gz", 3), L"archive.tar (3).gz");
    EXPECT_EQ(NumberedName(L"README", 2), L"README (2)");
    EXPECT_EQ(NumberedName(L".profile", 2), L".profile (2)");
    const std::wstring longName = std::wstring(251, L'a') + L".txt";
    const std::wstring numbered = NumberedName(longName, 12);
    EXPECT_LE(numbered.size(), 255u);
    EXPECT_TRUE(BasicDragCore::IsSafeLeafName(numbered));
    EXPECT_EQ(numbered.substr(numbered.size() - 9), L" (12).txt");
}

// Each byte becomes two lowercase digits, high nibble first, e.g. 0xb3 gives "b3", so n bytes
// yield 2n characters in the same form as the expected strings.
std::string Hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// RFC 5869, test case 1.
TEST(TransferHkdf, MatchesTheRfcVector)
{
    const Crypto::Bytes ikm(22, 0x0b);
    Crypto::Bytes salt;
    // The salt is the 13 bytes 0x00 to 0x0c and the info the 10 bytes 0xf0 to 0xf9, built by loops
    // rather than written out.
    for (uint8_t i = 0; i <= 0x0c; ++i) salt.push_back(i);
    std::string info;
    for (uint8_t i = 0xf0; i <= 0xf9; ++i) info.push_back(static_cast<char>(i));
    uint8_t prk[32];
    ASSERT_TRUE(Crypto::HkdfExtract(salt, ikm.data(), ikm.size(), prk));
    EXPECT_EQ(Hex(prk, 32), "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    // Asking for 42 bytes, more than the 32-byte prk, checks output longer than the key it is
    // expanded from.
    uint8_t okm[42];
    ASSERT_TRUE(Crypto::HkdfExpand(prk, info, okm, sizeof(okm)));
    EXPECT_EQ(Hex(okm, sizeof(okm)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

TEST(TransferGcm, EachMessageOpensOnlyUnchanged)
{
    uint8_t keyBytes[32];
    // The key is random on every run, so the test compares only the round trip and the rejections,
    // never fixed ciphertext.
    ASSERT_TRUE(Crypto::Random(keyBytes, sizeof(keyBytes)));
    Crypto::GcmKey key;
    ASSERT_TRUE(key.Init(keyBytes));
    uint8_t nonce[12] = {0, 0, 0, 0, 7};
    const uint8_t aad[4] = {1, 2, 3, 4};
    std::string plain(1000, 'x');
    std::string cipher(plain.size(), '\0');
    uint8_t tag[16];
    ASSERT_TRUE(key.Seal(nonce, aad, 4, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                         reinterpret_cast<uint8_t*>(cipher.data()), tag));
    EXPECT_NE(cipher, plain);
    std::string opened(plain.size(), '\0');
    auto open = [&](const uint8_t* n, const uint8_t* a, const std::string& c, const uint8_t* t) {
        return key.Open(n, a, 4, reinterpret_cast<const uint8_t*>(c.data()), c.size(), t,
                        reinterpret_cast<uint8_t*>(opened.data()));
    };
    ASSERT_TRUE(open(nonce, aad, cipher, tag));
    EXPECT_EQ(opened, plain);

    // Each altered input changes one thing (one ciphertext bit, one nonce byte, one aad byte, one
    // tag bit), so each rejection pins down that input's part in authentication.
    std::string flipped = cipher;
    flipped[500] = static_cast<char>(flipped[500] ^ 1);
    EXPECT_FALSE(open(nonce, aad, flipped, tag));
    uint8_t otherNonce[12] = {0, 0, 0, 0, 8};
    EXPECT_FALSE(open(otherNonce, aad, cipher, tag));
    const uint8_t otherAad[4] = {1, 2, 3, 5};
    EXPECT_FALSE(open(nonce, otherAad, cipher, tag));
    uint8_t badTag[16];
    memcpy(badTag, tag, 16);
    badTag[0] ^= 0x80;
    EXPECT_FALSE(open(nonce, aad, cipher, badTag));
}

// The buffers differ only in their last byte, so a comparison that stopped before the end would
// call a and c equal.
TEST(TransferConstantTime, ComparesWholeBuffers)
{
    const uint8_t a[4] = {1, 2, 3, 4};
    const uint8_t b[4] = {1, 2, 3, 4};
    const uint8_t c[4] = {1, 2, 3, 5};
    EXPECT_TRUE(Crypto::ConstantTimeEqual(a, b, 4));
    EXPECT_FALSE(Crypto::ConstantTimeEqual(a, c, 4));
}

} // namespace
