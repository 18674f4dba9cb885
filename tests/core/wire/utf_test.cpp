// The portable UTF-8 <-> UTF-16 conversion against the cases written out by hand.
#include "core/Utf.h"
#include "tests/core/wire/UtfCases.h"

#include <gtest/gtest.h>

namespace {

TEST(PortableUtf, Utf8CasesGiveTheSoundUtf16)
{
    for (const auto& c : UtfCases::Utf8()) {
        EXPECT_EQ(Utf::Utf8ToUtf16(c.utf8), c.sound) << c.name;
    }
}

TEST(PortableUtf, Utf16CasesGiveTheSoundUtf8)
{
    for (const auto& c : UtfCases::Utf16()) {
        EXPECT_EQ(Utf::Utf16ToUtf8(c.utf16), c.sound) << c.name;
    }
}

TEST(PortableUtf, WellFormedTextRoundTripsAndOnlyIt)
{
    for (const auto& c : UtfCases::Utf8()) {
        const std::string text = c.utf8.substr(0, c.utf8.find('\0'));
        const bool wellFormed = Utf::IsWellFormedUtf8(text);
        EXPECT_EQ(Utf::Utf16ToUtf8(Utf::Utf8ToUtf16(text)) == text, wellFormed) << c.name;
    }
}

// A name's length limit counts UTF-16 units: 255 units of a character outside the BMP is
// 127 characters and a half, and the conversion must not lose or add a unit.
TEST(PortableUtf, UnitsCountTheSameBothWays)
{
    std::string utf8;
    for (int i = 0; i < 128; ++i) utf8 += "\xF0\x9F\x98\x80";
    EXPECT_EQ(Utf::Utf8ToUtf16(utf8).size(), 256u);
    std::string bmp(255 * 3, '\0');
    for (size_t i = 0; i < bmp.size(); i += 3) bmp.replace(i, 3, "\xE6\x96\x87");
    EXPECT_EQ(Utf::Utf8ToUtf16(bmp).size(), 255u);
}

} // namespace
