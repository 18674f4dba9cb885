/*
 * Converts between UTF-8 and UTF-16 by decoding one code point at a time with a DecodeOne for each
 * encoding, then re-encoding it with AppendUtf16 or AppendUtf8. Each DecodeOne reports how many
 * units it consumed, and that count drives every loop. Bad input is signalled by returning U+FFFD.
 * The lenient converters cut the input at the first NUL and keep those substitutes. The strict
 * converter and the well-formedness checks reject a U+FFFD unless the input really held one.
 */
#include "core/Utf.h"

#include <new>

namespace Utf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Reads one character at `at`; sets `length` to the bytes taken (at least 1). Gives
// kReplacement for a maximal subpart that is not a whole character.
char32_t DecodeOne(std::string_view text, size_t at, size_t& length)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    size_t need = 0;
    char32_t value = 0;
    // The range the second byte must lie in: narrower than 80..BF right after E0, ED, F0
    // and F4, which is what keeps out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return kReplacement; // C0, C1, F5-FF or a stray continuation byte
    }
    for (size_t i = 1; i <= need; ++i) {
        // A sequence cut off by the end of the text returns with length set to the bytes accepted
        // so far, so a trailing "E2 82" becomes one U+FFFD covering both bytes.
        if (at + i >= text.size()) {
            return kReplacement;
        }
        const unsigned char b = static_cast<unsigned char>(text[at + i]);
        // Only the second byte uses the narrowed range. For E0 80, the 80 fails against low A0, so
        // E0 alone becomes U+FFFD with length 1, and 80 is then read as a stray continuation,
        // giving a second U+FFFD.
        if (i == 1 ? (b < low || b > high) : !IsContinuation(b)) {
            return kReplacement;
        }
        value = (value << 6) | (b & 0x3F);
        length = i + 1;
    }
    return value;
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // For U+1F600, c becomes 0xF600, which gives the high unit 0xD800 + 0x3D = 0xD83D and the
        // low unit 0xDC00 + 0x200 = 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads one character of UTF-16 at `at`; a lone surrogate gives kReplacement.
char32_t DecodeOne(std::u16string_view text, size_t at, size_t& length)
{
    const char16_t unit = text[at];
    length = 1;
    if (unit < 0xD800 || unit > 0xDFFF) {
        return unit;
    }
    // Only a high surrogate directly followed by a low one combines; D83D DE00 gives 0x10000 +
    // (0x3D << 10 | 0x200) = 0x1F600.
    if (unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
        length = 2;
        return 0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (text[at + 1] - 0xDC00));
    }
    return kReplacement;
}

// A real U+FFFD is three bytes long; a substituted one is shorter or not EF BF BD.
bool IsRealReplacement(std::string_view utf8, size_t at, size_t length)
{
    // The substring of the given length is compared against the whole three-byte literal, so a
    // one- or two-byte substitute can never match.
    return utf8.compare(at, length, "\xEF\xBF\xBD") == 0;
}

template <typename Text>
Text UpToNul(Text text)
{
    const size_t nul = text.find(typename Text::value_type(0));
    return nul == Text::npos ? text : text.substr(0, nul);
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    utf8 = UpToNul(utf8);
    try {
        std::u16string out;
        // Each UTF-8 byte yields at most one UTF-16 unit (a four-byte sequence gives two), so the
        // input size bounds the output.
        out.reserve(utf8.size());
        for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
            AppendUtf16(out, DecodeOne(utf8, at, length));
        }
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    utf16 = UpToNul(utf16);
    try {
        std::string out;
        // Each UTF-16 unit yields at most three bytes, and a surrogate pair yields four bytes for
        // two units, so three per unit is an upper bound.
        out.reserve(utf16.size() * 3);
        for (size_t at = 0, length = 0; at < utf16.size(); at += length) {
            AppendUtf8(out, DecodeOne(utf16, at, length));
        }
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool Utf8ToUtf16Strict(std::string_view utf8, std::u16string* out)
{
    // Unlike Utf8ToUtf16, the input is not cut at a NUL, so an embedded NUL is converted as
    // U+0000.
    out->clear();
    try {
        out->reserve(utf8.size());
        for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
            const char32_t c = DecodeOne(utf8, at, length);
            if (c == kReplacement && !IsRealReplacement(utf8, at, length)) {
                out->clear();
                return false;
            }
            AppendUtf16(*out, c);
        }
        return true;
    } catch (const std::bad_alloc&) {
        out->clear();
        return false;
    }
}

bool IsWellFormedUtf8(std::string_view utf8)
{
    for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
        if (DecodeOne(utf8, at, length) == kReplacement && !IsRealReplacement(utf8, at, length)) {
            return false;
        }
    }
    return true;
}

bool IsWellFormedUtf16(std::u16string_view utf16)
{
    for (size_t at = 0, length = 0; at < utf16.size(); at += length) {
        // A real U+FFFD unit decodes to the same value as a lone surrogate, so the unit itself is
        // checked to tell the two apart.
        if (DecodeOne(utf16, at, length) == kReplacement && utf16[at] != 0xFFFD) {
            return false;
        }
    }
    return true;
}

} // namespace Utf
