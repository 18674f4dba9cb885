#include "ZivuzarOdirUzoza.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

bool IsAlphabet(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The published form only: whole quanta of the standard alphabet, at most two '='
// and only at the end. The platform decoder alone would also accept stray
// whitespace and truncated quanta, and differs between versions in that.
bool IsStandardBase64(const unsigned char* text, int length)
{
    if (length % 4 != 0) {
        return false;
    }
    int padding = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == '=') {
            ++padding;
        } else if (padding > 0 || !IsAlphabet(text[i])) {
            return false;
        }
    }
    return padding <= 2;
}

} // namespace

namespace ZivuzarOdirUzoza {

std::string Base64Encode(const unsigned char* data, unsigned int length)
{
    if (data == nullptr || length == 0) {
        return {};
    }
    constexpr DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    if (!CryptBinaryToStringA(data, length, flags, nullptr, &size) || size == 0) {
        return {};
    }
    try {
        std::string text(size, '\0');
        if (!CryptBinaryToStringA(data, length, flags, text.data(), &size)) {
            return {};
        }
        // On success size counts the characters without the terminating NUL.
        text.resize(strnlen(text.c_str(), size));
        return text;
    } catch (...) {
        return {};
    }
}

int Base64Decode(const unsigned char* text, int length, unsigned char* out)
{
    if (text == nullptr || out == nullptr || length <= 0 || !IsStandardBase64(text, length)) {
        return 0;
    }
    const LPCSTR input = reinterpret_cast<LPCSTR>(text);
    const DWORD inputLength = static_cast<DWORD>(length);
    DWORD size = 0;
    if (!CryptStringToBinaryA(input, inputLength, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)
        || size == 0) {
        return 0;
    }
    // Decode into our own buffer: the caller's holds `length` bytes, and the decoder
    // must never be given the chance to write more.
    std::vector<BYTE> decoded;
    try {
        decoded.resize(size);
    } catch (...) {
        return 0;
    }
    if (!CryptStringToBinaryA(input, inputLength, CRYPT_STRING_BASE64, decoded.data(), &size, nullptr, nullptr)
        || size == 0 || size > decoded.size() || size > inputLength) {
        return 0;
    }
    std::memcpy(out, decoded.data(), size);
    return static_cast<int>(size);
}

} // namespace ZivuzarOdirUzoza
