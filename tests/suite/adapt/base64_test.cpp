/*
 * Checks Base64Encode and Base64Decode against known plain/encoded pairs, empty and null
 * arguments, malformed text and the platform's crypt32 codec. Every decode goes through
 * DecodeGuarded, which puts guard bytes after a buffer of exactly the input length, so any write
 * past that length fails the test. Decoding must be all or nothing: bad input gives a count of
 * zero, never partial output.
 */
#include "ZivuzarOdirUzoza.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ZivuzarOdirUzoza::Base64Decode;
using ZivuzarOdirUzoza::Base64Encode;

// Views the string's bytes as unsigned, which is the pointer type both codec functions take.
const unsigned char* Bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

constexpr unsigned char Guard = 0xCC;
constexpr size_t GuardBytes = 32;

// Decodes into a buffer of exactly `length` bytes followed by guard bytes, and
// fails the test if the decoder wrote past `length`.
std::string DecodeGuarded(const std::string& text, int length)
{
    // A zero or negative length still gets an empty region followed by the GuardBytes guard bytes,
    // so the guard check below also covers those calls.
    std::vector<unsigned char> buffer(static_cast<size_t>(length > 0 ? length : 0) + GuardBytes, Guard);
    const int count = Base64Decode(Bytes(text), length, buffer.data());
    EXPECT_GE(count, 0);
    // The count must fit in the buffer: decoding never yields more bytes than the text has
    // characters.
    EXPECT_LE(count, length > 0 ? length : 0);
    for (size_t i = static_cast<size_t>(length > 0 ? length : 0); i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], Guard) << "written past length at " << i;
    }
    // A failed decode returns an empty string, so callers compare against "" to expect rejection.
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(count > 0 ? count : 0));
}

// Holds one pair: `plain` is the raw text and `encoded` is its expected Base64 form.
struct Vector {
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10.
const Vector RfcVectors[] = {
    {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, RfcVectorsEncodeAndDecode)
{
    for (const auto& v : RfcVectors) {
        const std::string plain = v.plain;
        const std::string encoded = v.encoded;
        EXPECT_EQ(Base64Encode(Bytes(plain), static_cast<unsigned int>(plain.size())), encoded) << plain;
        EXPECT_EQ(DecodeGuarded(encoded, static_cast<int>(encoded.size())), plain) << encoded;
    }
}

TEST(Base64, EmptyInputs)
{
    const std::string empty;
    EXPECT_EQ(Base64Encode(Bytes(empty), 0), "");
    // A null source gives an empty result even when the length is nonzero.
    EXPECT_EQ(Base64Encode(nullptr, 5), "");
    unsigned char out[8] = {Guard, Guard, Guard, Guard, Guard, Guard, Guard, Guard};
    EXPECT_EQ(Base64Decode(Bytes(std::string("Zm9v")), 0, out), 0);
    EXPECT_EQ(Base64Decode(Bytes(std::string("Zm9v")), -4, out), 0);
    EXPECT_EQ(Base64Decode(nullptr, 4, out), 0);
    // None of these calls may touch `out`, so every byte must still hold the guard value
    // afterwards.
    EXPECT_EQ(Base64Decode(Bytes(std::string("Zm9v")), 4, nullptr), 0);
    for (unsigned char b : out) {
        EXPECT_EQ(b, Guard);
    }
}

TEST(Base64, BinaryRoundTripsWithoutLineBreaks)
{
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 70; ++n) {
        sizes.push_back(n);
    }
    sizes.push_back(256);
    sizes.push_back(3000);
    sizes.push_back(100000);
    for (size_t size : sizes) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // Mixing `size` into the pattern gives each length different bytes, so a result built
            // from a previous size would not match.
            data[i] = static_cast<char>((i * 167 + size) & 0xFF);
        }
        const std::string encoded = Base64Encode(Bytes(data), static_cast<unsigned int>(size));
        // Output is padded to whole 4-character quanta, for example 4 bytes give (4 + 2) / 3 * 4 =
        // 8 characters.
        EXPECT_EQ(encoded.size(), (size + 2) / 3 * 4) << size;
        // Even 100000 bytes must come out as one unbroken line.
        EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos) << size;
        EXPECT_EQ(DecodeGuarded(encoded, static_cast<int>(encoded.size())), data) << size;
    }
}

TEST(Base64, MalformedInputDecodesToNothing)
{
    const std::string cases[] = {
        "Zm9v!",    // outside the alphabet
        "@@@@",     //
        "Zm9",      // incomplete quantum
        "Z",        //
        "Zg",       // padding missing
        "====",     // padding only
        "A===",     // too much padding
        "Zm9v====", // padding after a whole quantum
        "Zm=9",     // data after padding
        "Zg==Zm9v", // data after a padded quantum
        "Zm 9v",    // whitespace inside
        "Zm9v\r\n", // line break
        "Zm-_",     // URL-safe alphabet is another encoding
        std::string("Zm9v\0Zm9v", 9),
    };
    for (const auto& text : cases) {
        // Rejection is total: "Zg==Zm9v" must give "", not the "f" from its first quantum.
        EXPECT_EQ(DecodeGuarded(text, static_cast<int>(text.size())), "") << text;
    }
}

TEST(Base64, DecodesOnlyTheGivenLength)
{
    // The length, not a terminator, bounds the input.
    EXPECT_EQ(DecodeGuarded("Zm9vYmFy", 4), "foo");
    // A length of 3 leaves "Zm9", an incomplete quantum, so nothing is decoded.
    EXPECT_EQ(DecodeGuarded("Zm9vYmFy", 3), "");
}

std::string PlatformEncode(const std::string& bytes)
{
    // NOCRLF keeps the platform's output on one line, matching Base64Encode, which never breaks
    // lines.
    constexpr DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    if (!CryptBinaryToStringA(Bytes(bytes), static_cast<DWORD>(bytes.size()), flags, nullptr, &size)) {
        // "(refused)" is not valid Base64 output, so a platform failure shows up as a mismatch
        // instead of passing.
        return "(refused)";
    }
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(Bytes(bytes), static_cast<DWORD>(bytes.size()), flags, text.data(), &size)) {
        return "(refused)";
    }
    // Cuts the text at its first NUL so that the terminator slot counted by the sizing call does
    // not enter the comparison.
    return text.substr(0, strnlen(text.c_str(), text.size()));
}

std::string PlatformDecode(const std::string& text)
{
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr)) {
        return "(refused)";
    }
    std::vector<BYTE> out(size);
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, out.data(), &size,
                              nullptr, nullptr)) {
        return "(refused)";
    }
    // The second call updates `size` to the bytes actually written, so only those are returned.
    return std::string(out.begin(), out.begin() + size);
}

// The codec is portable now; on the published form it must answer as the platform's
// crypt32 codec, which the module used before, does.
TEST(Base64, AgreesWithThePlatformCodecOnThePublishedForm)
{
    // Advances a fixed-seed linear congruential generator and keeps only the top byte of each
    // step, so every run tests the same 200 inputs.
    uint32_t state = 0x9E3779B9u;
    for (size_t length = 1; length <= 200; ++length) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            bytes += static_cast<char>(state >> 24);
        }
        const std::string text = Base64Encode(Bytes(bytes), static_cast<unsigned int>(bytes.size()));
        EXPECT_EQ(text, PlatformEncode(bytes)) << length;
        EXPECT_EQ(DecodeGuarded(text, static_cast<int>(text.size())), PlatformDecode(text)) << length;
    }
    // Padded quanta whose unused bits are set: both ignore the bits.
    for (const char* text : {"Zh==", "Zm9=", "Zm9vYh==", "AB==", "//8="}) {
        // For example, 'h' in "Zh==" has index 33 (100001), whose low four bits are unused, and
        // '9' in "Zm9=" has index 61 (111101), whose low two bits are unused.
        EXPECT_EQ(DecodeGuarded(text, static_cast<int>(std::strlen(text))), PlatformDecode(text)) << text;
    }
}

} // namespace
