// What a person reads: sizes, speed and time left in words.
#include "DuiLib.h"
#include "ProgressModel.h"
#include "ProgressText.h"

#include <gtest/gtest.h>

using namespace DragProgress;

namespace {

// Fixes English so the expected strings hold, then resets the language afterwards so the choice
// does not carry into later tests.
class ProgressTextTest : public ::testing::Test {
protected:
    void SetUp() override { UIEx::UIStringLocale::SetLanguage(L"en"); }
    void TearDown() override { UIEx::UIStringLocale::SetLanguage(L""); }
};

} // namespace

// 1023 stays in bytes, 1024 is 1.0 KB, and 1048575 shows as 1.0 MB, not 1024.0 KB. The 64-bit
// maximum rounds to 16.0 EB.
TEST_F(ProgressTextTest, BytesInTheLargestUnitThatShowsAtLeastOne)
{
    const std::pair<uint64_t, const wchar_t*> cases[] = {
        {0, L"0 B"},
        {1023, L"1023 B"},
        {1024, L"1.0 KB"},
        {1536, L"1.5 KB"},
        {1048575, L"1.0 MB"},
        {41943040, L"40.0 MB"},
        {5ull << 30, L"5.0 GB"},
        {3ull << 40, L"3.0 TB"},
        {18446744073709551615ull, L"16.0 EB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(FormatBytes(bytes), text) << bytes;
    }
}

TEST_F(ProgressTextTest, DoneAndSpeed)
{
    EXPECT_EQ(FormatDone(41943040, 104857600), L"40.0 MB of 100.0 MB");
    EXPECT_EQ(FormatSpeed(3.5 * 1024 * 1024), L"3.5 MB/s");
    EXPECT_EQ(FormatSpeed(0), L"");
    EXPECT_EQ(FormatSpeed(-5), L"");
    // Zero and negative speeds give empty text; a speed far past the 64-bit range reads 16.0 EB/s,
    // like the largest count.
    EXPECT_EQ(FormatSpeed(1e30), L"16.0 EB/s");
}

// -1 is the unknown value, and 0 still reads as 1 s. From an hour on, seconds are dropped. One
// second below kMaxSecondsLeft still shows hours and minutes, while the cap itself reads as more
// than 100 hours.
TEST_F(ProgressTextTest, TimeLeftInWords)
{
    const std::pair<int64_t, const wchar_t*> cases[] = {
        {-1, L"Working out the time left…"},
        {0, L"About 1 s left"},
        {42, L"About 42 s left"},
        {60, L"About 1 min 0 s left"},
        {125, L"About 2 min 5 s left"},
        {3600, L"About 1 h 0 min left"},
        {4800, L"About 1 h 20 min left"},
        {ProgressModel::kMaxSecondsLeft - 1, L"About 99 h 59 min left"},
        {ProgressModel::kMaxSecondsLeft, L"More than 100 hours left"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(FormatTimeLeft(seconds), text) << seconds;
    }
}

TEST_F(ProgressTextTest, ChineseTablesHaveTheProgramsTexts)
{
    // Overrides the fixture's English for this test only; TearDown resets it.
    UIEx::UIStringLocale::SetLanguage(L"zh-CN");
    EXPECT_EQ(FormatDone(1024, 2048), L"1.0 KB / 2.0 KB");
    EXPECT_EQ(FormatTimeLeft(125), L"大约还需 2 分 5 秒");
    EXPECT_EQ(Text(L"IDS_DRAGPROGRESS_TITLE_FAILED"), L"传输失败");
}
