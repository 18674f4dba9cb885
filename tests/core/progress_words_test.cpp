// The progress program's isPad word against the C library's wcstoll, which read it before:
// the same words are numbers, and the same numbers are a tablet.
#include "core/ProgressArgs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cwchar>
#include <string>

namespace {

bool ByWcstoll(const std::wstring& text, bool* isPad)
{
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    if (end == nullptr || *end != L'\0' || errno == ERANGE) return false;
    *isPad = value != 0;
    return true;
}

} // namespace

TEST(ProgressWords, IsPadReadsAsWcstollDid)
{
    const wchar_t* words[] = {
        L"0", L"1", L"2", L"-1", L"+1", L"00", L"-0", L" 1", L"\t7", L"\n0", L"1 ", L"", L" ", L"+", L"-", L"x",
        L"1x", L"0x10", L"9223372036854775807", L"9223372036854775808", L"-9223372036854775808",
        L"-9223372036854775809", L"99999999999999999999999", L"\u0661",
    };
    for (const wchar_t* word : words) {
        const std::wstring w(word);
        bool expectedPad = false;
        const bool expected = ByWcstoll(w, &expectedPad);
        DragProgress::ProgressWords parsed;
        const bool ok = DragProgress::ParseProgressWords(
            {u"DragFileProgress.exe", std::u16string(w.begin(), w.end()), u"DragFilePrecent"}, parsed);
        EXPECT_EQ(ok, expected) << testing::PrintToString(w);
        if (ok && expected) {
            EXPECT_EQ(parsed.isPad, expectedPad) << testing::PrintToString(w);
        }
    }
}

TEST(ProgressWords, OnlyAsciiBlanksLeadANumber)
{
    // The C library may count other Unicode spaces as blanks; the program's own command line
    // never has them, so they are refused.
    for (const char16_t* word : {u"\u00A01", u"\u30001", u"\u20281"}) {
        DragProgress::ProgressWords parsed;
        EXPECT_FALSE(DragProgress::ParseProgressWords({u"DragFileProgress.exe", word, u"DragFilePrecent"}, parsed));
    }
}
