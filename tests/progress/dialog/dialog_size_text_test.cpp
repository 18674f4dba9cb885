// The no-space messages: MB below 1024 MB, GB from there on; direction 0 rounds to the
// nearest hundredth, direction 1 cuts down to hundredths and adds one whole unit.
#include "DialogTestSupport.h"

#include <cstdint>

using namespace dialog_test;

namespace {

// One conversion case: the byte count, the direction that picks the formatter (0 picks
// DragFileSize, anything else DragFileSizePhoneToPc), and the expected string id and number.
struct SizeCase {
    uint64_t size;
    uint32_t direction;
    const wchar_t* id;
    const wchar_t* value;
};

// Names a failing case by its size and direction.
void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.size << " bytes, direction " << c.direction;
}

constexpr uint64_t MiB = 1048576;
constexpr uint64_t GiB = 1073741824;

// Direction 0 rounds: 131072 bytes is 0.125 MB, shown as 0.13. Direction 1 cuts, then adds one:
// MiB - 1 is 0.999999 MB, cut to 0.99 and shown as 1.99. GiB - 64 stays in MB for both directions,
// at 1023.99994 MB. GiB - 1 switches to GB because its float count rounds to 2^30, so direction 1
// shows 1.00 + 1 = 2.00.
const SizeCase kSizes[] = {
    // PC to peer.
    {0, 0, L"IDS_SCREEN_TRANSFILE_NOSPACE_MB", L"0.00"},
    {MiB + MiB / 2, 0, L"IDS_SCREEN_TRANSFILE_NOSPACE_MB", L"1.50"},
    {MiB - 1, 0, L"IDS_SCREEN_TRANSFILE_NOSPACE_MB", L"1.00"},
    {131072, 0, L"IDS_SCREEN_TRANSFILE_NOSPACE_MB", L"0.13"},   // 0.125 MB: a half goes up
    {5242, 0, L"IDS_SCREEN_TRANSFILE_NOSPACE_MB", L"0.00"},     // 0.004999 MB
    {GiB - 64, 0, L"IDS_SCREEN_TRANSFILE_NOSPACE_MB", L"1024.00"}, // just under 1024 MB
    {GiB - 1, 0, L"IDS_SCREEN_TRANSFILE_NOSPACE_GB", L"1.00"},  // the float count is 2^30
    {GiB, 0, L"IDS_SCREEN_TRANSFILE_NOSPACE_GB", L"1.00"},
    {GiB + GiB / 2, 0, L"IDS_SCREEN_TRANSFILE_NOSPACE_GB", L"1.50"},
    {2 * GiB + 3 * GiB / 4, 0, L"IDS_SCREEN_TRANSFILE_NOSPACE_GB", L"2.75"},
    // Peer to PC.
    {0, 1, L"IDS_HF_DRAG_NOSPACE", L"1.00"},
    {MiB + MiB / 2, 1, L"IDS_HF_DRAG_NOSPACE", L"2.50"},
    {MiB - 1, 1, L"IDS_HF_DRAG_NOSPACE", L"1.99"},
    {131072, 1, L"IDS_HF_DRAG_NOSPACE", L"1.12"},
    {MiB, 1, L"IDS_HF_DRAG_NOSPACE", L"2.00"},
    {GiB - 64, 1, L"IDS_HF_DRAG_NOSPACE", L"1024.99"},
    {GiB - 1, 1, L"IDS_HF_DRAG_NOSPACE_2", L"2.00"},
    {GiB, 1, L"IDS_HF_DRAG_NOSPACE_2", L"2.00"},
    {GiB + GiB / 2, 1, L"IDS_HF_DRAG_NOSPACE_2", L"2.50"},
    {3 * GiB - 1024, 1, L"IDS_HF_DRAG_NOSPACE_2", L"3.99"},
};

class NoSpaceTextTest : public UiThreadTest, public ::testing::WithParamInterface<SizeCase> {};

} // namespace

TEST_P(NoSpaceTextTest, ShowsTheSizeWithItsUnitString)
{
    const SizeCase& c = GetParam();
    const std::wstring expected = Localised(c.id, c.value);
    // Each direction has its own static formatter; the string it returns must equal the localised
    // template with the number filled in.
    const DuiLib::CDuiString text =
        c.direction == 0 ? FileDragDlg::DragFileSize(c.size) : FileDragDlg::DragFileSizePhoneToPc(c.size);
    EXPECT_EQ(text.str(), expected);
    // The table holds the id and the number landed in the text.
    EXPECT_NE(expected.find(c.value), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NoSpaceTextTest, ::testing::ValuesIn(kSizes));

using DialogStringsTest = UiThreadTest;

TEST_F(DialogStringsTest, EveryDialogStringExistsInBothLanguages)
{
    const wchar_t* plain[] = {
        L"IDS_HF_DRAG_NOSPACE_TITLE", L"IDS_HF_DRAG_FILE_FAILED", L"IDS_HF_DRAG_FILE_WORD_EXCEED_LIMIT",
        L"IDS_FILETRANSFER_STATE_STRING_FAILED", L"IDS_DRAG_DENY_ACCESS_3", L"IDS_DRAG_DENY_ACCESS_2",
        L"IDS_DRAG_DENY_ACCESS", L"IDS_DRAG_DENY_ACCESS_4", L"IDS_HF_DRAG_EXIST",
        L"IDS_HF_DRAG_FILE_NOT_SUPOOT_FOLDER", L"IDS_HF_DRAG_FILE_NOT_SUPOOT_FOLDER_2", L"IDS_HF_DRAG_KNOW",
    };
    const wchar_t* sized[] = {
        L"IDS_SCREEN_TRANSFILE_NOSPACE_MB", L"IDS_SCREEN_TRANSFILE_NOSPACE_GB",
        L"IDS_HF_DRAG_NOSPACE", L"IDS_HF_DRAG_NOSPACE_2",
    };
    // Every id is checked under both languages; the failure text picks the language's name from
    // its first letter.
    for (const wchar_t* language : {L"en", L"zh-CN"}) {
        UIEx::UIStringLocale::SetLanguage(language);
        std::wstring english;
        for (const wchar_t* id : plain) {
            const std::wstring text = Localised(id);
            // A text equal to its own id counts as missing; a plain text must also keep no
            // leftover % sign.
            EXPECT_NE(text, id) << "missing in " << (language[0] == L'e' ? "en" : "zh-CN");
            EXPECT_EQ(text.find(L'%'), std::wstring::npos);
        }
        for (const wchar_t* id : sized) {
            // Each sized string must take the size argument: "7.25" must appear in it and no
            // format sign may remain.
            const std::wstring text = Localised(id, L"7.25");
            EXPECT_NE(text.find(L"7.25"), std::wstring::npos) << "no size argument";
            EXPECT_EQ(text.find(L'%'), std::wstring::npos);
        }
    }
    // The two languages really differ.
    UIEx::UIStringLocale::SetLanguage(L"en");
    const std::wstring english = Localised(L"IDS_HF_DRAG_EXIST");
    UIEx::UIStringLocale::SetLanguage(L"zh-CN");
    EXPECT_NE(Localised(L"IDS_HF_DRAG_EXIST"), english);
}
