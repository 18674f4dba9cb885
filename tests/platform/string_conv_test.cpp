#include "platform/StringConv.h"
#include "tests/core/wire/UtfCases.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using StringConv::AnsiToWide;
using StringConv::Utf8ToWide;
using StringConv::WideToUtf8;

struct Pair {
    const char* utf8;
    const wchar_t* wide;
};

// Written out byte by byte, so the expectation does not come from the code under test.
const Pair Texts[] = {
    {"Drag and drop", L"Drag and drop"},
    {"\xE6\x8B\x96\xE6\x94\xBE\xE6\x96\x87\xE4\xBB\xB6.txt", L"\u62D6\u653E\u6587\u4EF6.txt"},
    {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", L"\u041F\u0440\u0438\u0432\u0435\u0442"},
    {"caf\xC3\xA9 \xC3\x9F", L"caf\u00E9 \u00DF"},
    {"\xF0\x9F\x98\x80 smile", L"\U0001F600 smile"},
    {"C:\\Users\\\xE7\x94\xA8\xE6\x88\xB7\\a|b", L"C:\\Users\\\u7528\u6237\\a|b"},
};

TEST(StringConv, ConvertsBothWays)
{
    for (const auto& t : Texts) {
        EXPECT_EQ(Utf8ToWide(t.utf8), t.wide) << t.utf8;
        EXPECT_EQ(WideToUtf8(t.wide), t.utf8) << t.utf8;
    }
}

TEST(StringConv, LongTextRoundTrips)
{
    std::wstring text;
    for (int i = 0; i < 50000; ++i) {
        text += static_cast<wchar_t>(0x4E00 + i % 0x5000);
        text += L'a';
    }
    text += L"\U0001F600";
    const std::string utf8 = WideToUtf8(text);
    EXPECT_EQ(utf8.size(), 50000u * 4 + 4);
    EXPECT_EQ(Utf8ToWide(utf8), text);
}

TEST(StringConv, StopsAtFirstNul)
{
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(Utf8ToWide(std::string("\0ab", 3)), L"");
    EXPECT_EQ(WideToUtf8(std::wstring(L"\0ab", 3)), "");
}

TEST(StringConv, EmptyGivesEmpty)
{
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(WideToUtf8(L""), "");
    EXPECT_EQ(AnsiToWide(""), L"");
}

TEST(StringConv, AnsiAsciiIsUnchanged)
{
    EXPECT_EQ(AnsiToWide("plain ascii 123 ~!"), L"plain ascii 123 ~!");
}

// What the platform itself makes of a sequence, or empty when it refuses it.
std::wstring PlatformUtf8ToWide(const std::string& text)
{
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (count <= 0) {
        return {};
    }
    std::wstring out(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count);
    return out;
}

std::string PlatformWideToUtf8(const std::wstring& text)
{
    const int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    if (count <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count, nullptr, nullptr);
    return out;
}

// Runs of U+FFFD folded into one: what the platform and the portable rule must agree on
// even where they count the replacements of one malformed run differently.
std::wstring FoldReplacements(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        if (c != 0xFFFD || out.empty() || out.back() != 0xFFFD) {
            out += c;
        }
    }
    return out;
}

std::string FoldReplacements(const std::string& text)
{
    std::string out;
    const std::string r = "\xEF\xBF\xBD";
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, r) == 0) {
            if (out.size() < 3 || out.compare(out.size() - 3, 3, r) != 0) out += r;
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The module converts by the portable rule; the platform's converter (code page 65001,
// flags 0, as the module used it) runs over the same cases. Both must give the same
// characters; the platform may count the U+FFFD of one malformed run differently (Wine
// takes some runs as one), and the portable rule's count is the sound one (Unicode's
// maximal subparts, as Windows 10 and the Encoding Standard do).
TEST(StringConv, PortableAndPlatformAgreeOnEveryCase)
{
    for (const auto& c : UtfCases::Utf8()) {
        const std::wstring sound(c.sound.begin(), c.sound.end());
        EXPECT_EQ(Utf8ToWide(c.utf8), sound) << c.name;
        const std::wstring platform = PlatformUtf8ToWide(c.utf8.substr(0, c.utf8.find('\0')));
        EXPECT_EQ(FoldReplacements(platform), FoldReplacements(sound)) << c.name;
        if (platform != sound) {
            std::printf("UTF-8 case \"%s\": platform gives %zu units, the portable rule %zu\n", c.name,
                        platform.size(), sound.size());
        }
    }
    for (const auto& c : UtfCases::Utf16()) {
        const std::wstring wide(c.utf16.begin(), c.utf16.end());
        EXPECT_EQ(WideToUtf8(wide), c.sound) << c.name;
        const std::string platform = PlatformWideToUtf8(wide.substr(0, wide.find(L'\0')));
        EXPECT_EQ(FoldReplacements(platform), FoldReplacements(c.sound)) << c.name;
        if (platform != c.sound) {
            std::printf("UTF-16 case \"%s\": platform gives %zu bytes, the portable rule %zu\n", c.name,
                        platform.size(), c.sound.size());
        }
    }
}

} // namespace
