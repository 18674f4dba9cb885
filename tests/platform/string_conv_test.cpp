#include "platform/StringConv.h"

#include <gtest/gtest.h>
#include <windows.h>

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

TEST(StringConv, InvalidInputGetsThePlatformsAnswer)
{
    const std::string badUtf8[] = {"\xC3", "\xFF", "a\x80" "b", "\xC0\xAF", "\xED\xA0\x80", "ok\xF0\x9F\x98"};
    for (const auto& text : badUtf8) {
        EXPECT_EQ(Utf8ToWide(text), PlatformUtf8ToWide(text)) << text;
    }
    const std::wstring badWide[] = {std::wstring(1, static_cast<wchar_t>(0xD800)),
                                    L"a" + std::wstring(1, static_cast<wchar_t>(0xDC00)) + L"b"};
    for (const auto& text : badWide) {
        EXPECT_EQ(WideToUtf8(text), PlatformWideToUtf8(text));
    }
}

} // namespace
