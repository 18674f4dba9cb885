/*
 * Encodes bytes as standard Base64 and decodes only texts that IsStrict accepts: a length that is
 * a multiple of four, at most two '=' only at the end, and alphabet characters elsewhere.
 * DecodedSize and Decode both go through IsStrict, so a text that fails the check gives 0 bytes
 * everywhere. Encode works in three-byte groups and pads a short last group with '='.
 */
#include "core/Base64.h"

#include <new>

namespace Base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits of an alphabet character, or -1.
int Sextet(unsigned char c)
{
    // Gives the alphabet position, so 'A' is 0, 'a' is 26, '0' is 52, '+' is 62 and '/' is 63.
    // Anything else gives -1, including '='.
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::size_t Padding(const unsigned char* text, std::size_t length)
{
    std::size_t padding = 0;
    // Counts '=' from the end only. "QQ==" gives 2, and "====" gives 4, which IsStrict then
    // rejects.
    while (padding < length && text[length - 1 - padding] == '=') {
        ++padding;
    }
    return padding;
}

} // namespace

bool IsStrict(const unsigned char* text, std::size_t length)
{
    if (text == nullptr || length == 0 || length % 4 != 0) {
        return false;
    }
    const std::size_t padding = Padding(text, length);
    if (padding > 2) {
        return false;
    }
    // Everything before the trailing '=' must be an alphabet character, so an '=' in the middle
    // fails here.
    for (std::size_t i = 0; i < length - padding; ++i) {
        if (Sextet(text[i]) < 0) {
            return false;
        }
    }
    return true;
}

std::size_t DecodedSize(const unsigned char* text, std::size_t length)
{
    if (!IsStrict(text, length)) {
        return 0;
    }
    // Three bytes per quantum, less one per '='. For example, "QUJD" gives 3 and "QQ==" gives 3 -
    // 2 = 1.
    return length / 4 * 3 - Padding(text, length);
}

std::size_t Decode(const unsigned char* text, std::size_t length, unsigned char* out)
{
    const std::size_t size = DecodedSize(text, length);
    if (size == 0 || out == nullptr) {
        return 0;
    }
    std::size_t written = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        unsigned long quantum = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int bits = Sextet(text[i + j]);
            // An '=' adds zero bits. The loop below never writes those bytes anyway.
            quantum = (quantum << 6) | static_cast<unsigned long>(bits < 0 ? 0 : bits);
        }
        // Stops at the decoded size, so the last quantum of "QQ==" writes only its first byte.
        for (int shift = 16; shift >= 0 && written < size; shift -= 8) {
            out[written++] = static_cast<unsigned char>(quantum >> shift);
        }
    }
    return written;
}

std::string Encode(const unsigned char* data, std::size_t length)
{
    // The bound keeps (length + 2) / 3 * 4 within the string's max_size, so the reserve below
    // cannot overflow.
    if (data == nullptr || length == 0 || length > (std::string().max_size() / 4) * 3 - 3) {
        return {};
    }
    try {
        std::string text;
        text.reserve((length + 2) / 3 * 4);
        for (std::size_t i = 0; i < length; i += 3) {
            const std::size_t n = length - i < 3 ? length - i : 3;
            unsigned long quantum = static_cast<unsigned long>(data[i]) << 16;
            if (n > 1) quantum |= static_cast<unsigned long>(data[i + 1]) << 8;
            if (n > 2) quantum |= data[i + 2];
            text += kAlphabet[(quantum >> 18) & 0x3F];
            text += kAlphabet[(quantum >> 12) & 0x3F];
            // One byte left in the group gives two '=', and two bytes give one.
            text += n > 1 ? kAlphabet[(quantum >> 6) & 0x3F] : '=';
            text += n > 2 ? kAlphabet[quantum & 0x3F] : '=';
        }
        return text;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace Base64
