// The strict UTF-8 decoding of received names against the platform's own strict
// conversion (MultiByteToWideChar with MB_ERR_INVALID_CHARS), which the engine used before:
// both must accept and refuse the same byte strings, and agree on what they decode to.
#include "core/Utf.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool Platform(const std::string& text, std::u16string* out)
{
    out->clear();
    if (text.empty()) return true;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return false;
    std::wstring wide(n, L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n) != n) {
        return false;
    }
    out->assign(wide.begin(), wide.end());
    return true;
}

std::string Hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

void ExpectSame(const std::string& text)
{
    std::u16string ours;
    std::u16string theirs;
    const bool ok = Utf::Utf8ToUtf16Strict(text, &ours);
    ASSERT_EQ(ok, Platform(text, &theirs)) << Hex(text);
    if (ok) {
        ASSERT_EQ(ours, theirs) << Hex(text);
    } else {
        ASSERT_TRUE(ours.empty()) << Hex(text);
    }
}

} // namespace

TEST(StrictUtf8, AgreesWithThePlatformOnKnownCases)
{
    const std::vector<std::string> cases = {
        "", "report.pdf", "\xE6\x96\x87\xE4\xBB\xB6.txt", "\xF0\x9F\x98\x80", "\xC3\xA9",
        "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",                   // overlong
        "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\x9F\xBF",                               // surrogates and next to them
        "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",                   // the last code point and past it
        "\xC3", "\xE6\x96", "\xF0\x9F\x98", "\x80", "\xBF", "\xFE", "\xFF",            // cut and stray bytes
        "a\xC3(b", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xBB\xBF" "bom", std::string("a\0b", 3),
    };
    for (const std::string& text : cases) {
        ExpectSame(text);
    }
}

TEST(StrictUtf8, AgreesWithThePlatformOnEveryShortSequence)
{
    // Every one- and two-byte string, and three- and four-byte strings over the bytes where
    // the rules change.
    for (int a = 0; a < 256; ++a) {
        ExpectSame(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) {
            ExpectSame(std::string{static_cast<char>(a), static_cast<char>(b)});
        }
    }
    const int edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                         0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int a : edges) {
        for (int b : edges) {
            for (int c : edges) {
                ExpectSame(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                for (int d : edges) {
                    ExpectSame(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                           static_cast<char>(d)});
                }
            }
        }
    }
}
