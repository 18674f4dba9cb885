/*
 * Tests string lookup by language. UIStringLocale picks a table from the set language, fills
 * printf-style arguments, returns the id itself for an unknown id, and falls back to the English
 * table. The fixture clears the forced language after each test, so the user's setting applies
 * again. ChooseLanguage is tested as a pure function of a forced value, a stored setting and the
 * user's UI language. CDuiString::UnicodeFormat is tested on replacing content, its return length,
 * results beyond 10,000 characters, and construction from null.
 */
#include "DuiLib.h"
#include "suite/toolkit/StringTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class StringLocaleTest : public ::testing::Test {
protected:
    // An empty language means none is forced, so the user's language decides, as the test of the
    // user's language relies on.
    void TearDown() override { UIEx::UIStringLocale::SetLanguage(L""); }
};

TEST_F(StringLocaleTest, FormatsTheTextOfEachLanguage)
{
    struct Case { const wchar_t* language; const wchar_t* expected; };
    const Case cases[] = {
        {L"en", L"report.txt of 3 files"},
        {L"zh-CN", L"report.txt\uFF08\u5171 3 \u4E2A\u6587\u4EF6\uFF09"},
    };
    for (const Case& c : cases) {
        UIEx::UIStringLocale::SetLanguage(c.language);
        // The same id and the same two arguments give each language its own wording and order.
        const DuiLib::CDuiString text = UIEx::UIStringLocale::GetString(L"IDS_TOOLKIT_SAMPLE", L"report.txt", 3);
        EXPECT_EQ(text.str(), c.expected);
    }
}

TEST_F(StringLocaleTest, PlainStringsNeedNoArguments)
{
    UIEx::UIStringLocale::SetLanguage(L"zh-CN");
    EXPECT_EQ(UIEx::UIStringLocale::GetString(L"IDS_TOOLKIT_OK").str(), L"\u786E\u5B9A");
    UIEx::UIStringLocale::SetLanguage(L"en");
    EXPECT_EQ(UIEx::UIStringLocale::GetString(L"IDS_TOOLKIT_OK").str(), L"OK");
}

TEST_F(StringLocaleTest, AnUnknownIdGivesTheIdItself)
{
    for (const wchar_t* language : {L"en", L"zh-CN"}) {
        UIEx::UIStringLocale::SetLanguage(language);
        EXPECT_EQ(UIEx::UIStringLocale::GetString(L"IDS_NOT_IN_ANY_TABLE").str(), L"IDS_NOT_IN_ANY_TABLE");
    }
}

TEST_F(StringLocaleTest, ALanguageWithoutATableFallsBackToEnglish)
{
    UIEx::UIStringLocale::SetLanguage(L"xx");
    EXPECT_EQ(UIEx::UIStringLocale::GetString(L"IDS_TOOLKIT_OK").str(), L"OK");
}

TEST_F(StringLocaleTest, TheUsersLanguageGivesOneOfTheTwoTables)
{
    UIEx::UIStringLocale::SetLanguage(L"");
    // Only the primary language counts: any Chinese user language picks the Chinese table, and
    // every other one picks English.
    const bool chinese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
    EXPECT_EQ(UIEx::UIStringLocale::GetString(L"IDS_TOOLKIT_OK").str(), chinese ? L"\u786E\u5B9A" : L"OK");
}

TEST(StringLanguage, TheUsersSettingChoosesATableAndNothingElseBecomesAPath)
{
    const LANGID english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    const LANGID chinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
    struct Case {
        const wchar_t* forced;
        const wchar_t* setting;
        LANGID user;
        const wchar_t* expected;
    };
    // An empty forced value and setting fall back to the user's language. A setting matches
    // regardless of case, and zh-CN.xml still gives zh-CN. An unlisted setting, such as fr or one
    // holding path characters, gives en here. A forced language wins over both the setting and the
    // user's language.
    const Case cases[] = {
        {L"", L"", english, L"en"},
        {L"", L"", chinese, L"zh-CN"},
        {L"", L"zh-CN", english, L"zh-CN"},
        {L"", L"ZH-cn", english, L"zh-CN"},
        {L"", L"en", chinese, L"en"},
        {L"", L"..\\..\\evil", english, L"en"},
        {L"", L"zh-CN.xml", chinese, L"zh-CN"},
        {L"", L"fr", english, L"en"},
        {L"en", L"zh-CN", chinese, L"en"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DuiLib::detail::ChooseLanguage(c.forced, c.setting, c.user), c.expected)
            << "forced " << testing::PrintToString(std::wstring(c.forced)) << ", setting "
            << testing::PrintToString(std::wstring(c.setting));
    }
}

TEST(CDuiString, UnicodeFormatReplacesTheContentAndReturnsItsLength)
{
    DuiLib::CDuiString text(L"old content");
    // "%.2f" with 1.5 gives "1.50", 4 characters, and it replaces "old content" rather than
    // appending.
    EXPECT_EQ(text.UnicodeFormat(L"%.2f", 1.5), 4);
    EXPECT_EQ(text.str(), L"1.50");
    // "name" + "-" + "-7" + "-" + "%" = 4 + 1 + 2 + 1 + 1 = 9 characters; "%%" yields a single
    // percent sign.
    EXPECT_EQ(text.UnicodeFormat(L"%ls-%d-%%", L"name", -7), 9);
    EXPECT_EQ(text.str(), L"name--7-%");
    EXPECT_EQ(text.UnicodeFormat(L""), 0);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(CDuiString, UnicodeFormatGrowsForLongResults)
{
    const std::wstring chunk(5000, L'x');
    DuiLib::CDuiString text;
    // 5000 + 5000 characters plus four brackets = 10004.
    EXPECT_EQ(text.UnicodeFormat(L"[%ls][%ls]", chunk.c_str(), chunk.c_str()), 10004);
    EXPECT_EQ(text.GetLength(), 10004);
    EXPECT_TRUE(text.str() == L"[" + chunk + L"][" + chunk + L"]"); // too long to print on failure
}

TEST(CDuiString, ConstructionFromNullIsEmpty)
{
    const DuiLib::CDuiString text(static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(text.IsEmpty());
    // GetData still gives an empty string rather than null.
    EXPECT_STREQ(text.GetData(), L"");
}

} // namespace
