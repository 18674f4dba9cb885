// The one safe-leaf-name rule, as a table: ordinary names pass; path steps, devices,
// controls and the characters that hide or reorder what a name shows are refused.
#include "core/SafeName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row gives a label, a UTF-16 leaf name and whether IsSafeLeafName must accept that name.
struct NameCase {
    const char* what;
    std::u16string name;
    bool safe;
};

// Lets gtest print a row by its label alone, so failure output never dumps raw names that hold
// controls or direction marks.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

// The fixture is empty; each instance only carries one row of kCases.
class SafeLeafNames : public ::testing::TestWithParam<NameCase> {};

// On targets with a 16-bit wchar_t, the name is also copied unit by unit into a wstring, so
// surrogates carry over unchanged and both overloads must give the same verdict.
TEST_P(SafeLeafNames, FollowTheOneRule)
{
    EXPECT_EQ(BasicDragCore::IsSafeLeafName(std::u16string_view(GetParam().name)), GetParam().safe);
#if WCHAR_MAX == 0xFFFF
    // Windows callers reach the same rule through wchar_t.
    const std::wstring wide(GetParam().name.begin(), GetParam().name.end());
    EXPECT_EQ(BasicDragCore::IsSafeLeafName(wide), GetParam().safe);
#endif
}

// Accepted rows include device words that are only a prefix or carry another suffix (console,
// con1, com10, bare lpt), and exactly 255 units. Refused rows cover reserved device names with any
// extension, even after a space, COM or LPT followed by a superscript digit, a trailing dot or
// space, reserved punctuation, C0 and C1 controls, invisible or direction-changing format
// characters, unpaired surrogates, and 256 units. The Nul row passes an explicit length so the
// embedded zero stays in the name.
const NameCase kCases[] = {
    {"Plain", u"report.pdf", true},
    {"LeadingDot", u".profile", true},
    {"DotsInside", u"..a", true},
    {"Space", u"a b.txt", true},
    {"LeadingSpace", u" lead", true},
    {"TwoExtensions", u"x.tar.gz", true},
    {"Chinese", u"\u6587\u4ef6\u540d.txt", true},
    {"Accents", u"r\u00e9sum\u00e9 \u0444\u0430\u0439\u043b.docx", true},
    {"Emoji", u"\U0001F600 smile.png", true},
    {"Hebrew", u"\u05e9\u05dc\u05d5\u05dd.txt", true},
    {"DeviceAsPrefix", u"console.log", true},
    {"Con1", u"con1.txt", true},
    {"Com10", u"com10", true},
    {"LptAlone", u"lpt", true},
    {"Longest", std::u16string(255, u'a'), true},
    {"Empty", u"", false},
    {"Dot", u".", false},
    {"DotDot", u"..", false},
    {"ParentBackslash", u"..\\x", false},
    {"ParentSlash", u"../x", false},
    {"Slash", u"a/b", false},
    {"Backslash", u"a\\b", false},
    {"DriveRelative", u"C:x", false},
    {"DriveOnly", u"c:", false},
    {"Unc", u"\\\\server\\share", false},
    {"Stream", u"file.txt:stream", false},
    {"Con", u"con", false},
    {"ConExt", u"CON.txt", false},
    {"AuxTwoExt", u"AUX.tar.gz", false},
    {"NulSpaceExt", u"nul .txt", false},
    {"PrnSpaceExt", u"prn .txt", false},
    {"Conin", u"conin$", false},
    {"Conout", u"CONOUT$.log", false},
    {"Clock", u"clock$", false},
    {"Lpt1", u"Lpt1", false},
    {"Com0", u"COM0.txt", false},
    {"ComSuperscript1", u"com\u00b9", false},
    {"LptSuperscript3", u"LPT\u00b3.x", false},
    {"TrailingDot", u"x.", false},
    {"TrailingSpace", u"x ", false},
    {"Question", u"what?", false},
    {"Star", u"a*b", false},
    {"Less", u"a<b", false},
    {"Greater", u"a>b", false},
    {"Pipe", u"a|b", false},
    {"Quote", u"quo\"te", false},
    {"Tab", u"tab\there", false},
    {"Newline", u"new\nline", false},
    {"Nul", std::u16string(u"a\0b", 3), false},
    {"Del", u"a\u007f", false},
    {"C1Start", u"a\u0080b", false},
    {"NextLine", u"a\u0085b", false},
    {"C1End", u"a\u009fb", false},
    {"SoftHyphen", u"in\u00advoice.pdf", false},
    {"ArabicLetterMark", u"a\u061cb", false},
    {"MongolianVowelSeparator", u"a\u180eb", false},
    {"ZeroWidthSpace", u"a\u200bb", false},
    {"ZeroWidthJoiner", u"a\u200db", false},
    {"LeftToRightMark", u"a\u200eb", false},
    {"RightToLeftMark", u"a\u200fb", false},
    {"LineSeparator", u"a\u2028b", false},
    {"ParagraphSeparator", u"a\u2029b", false},
    {"LeftToRightEmbedding", u"a\u202ab", false},
    {"PopDirectional", u"a\u202cb", false},
    {"RightToLeftOverride", u"invoice\u202egpj.exe", false},
    {"WordJoiner", u"a\u2060b", false},
    {"LeftToRightIsolate", u"a\u2066b", false},
    {"PopDirectionalIsolate", u"a\u2069b", false},
    {"ByteOrderMark", u"\ufeffname.txt", false},
    {"Noncharacter", u"a\uffffb", false},
    {"InterlinearAnnotation", u"a\ufff9b", false},
    {"TagCharacter", u"a\U000E0041b", false},
    {"LoneHighSurrogate", std::u16string(u"a") + char16_t(0xD83D) + u"b", false},
    {"LoneLowSurrogate", std::u16string(u"a") + char16_t(0xDE00), false},
    {"HighSurrogateAtEnd", std::u16string(u"a") + char16_t(0xD83D), false},
    {"TooLong", std::u16string(256, u'a'), false},
};

// gtest uses each label as the test name, so every `what` must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SafeLeafNames, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
