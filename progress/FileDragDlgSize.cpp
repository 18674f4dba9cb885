// The no-space messages of the result dialog: the size in MB below 1024 MB, else in GB.
#include "progress/FileDragDlg.h"

#include "platform/Log.h"

#include <cmath>

namespace {

constexpr double kBytesToMb = 9.5367431640625e-07; // 2^-20
constexpr double kBytesToGb = 9.313225746154785e-10; // 2^-30

struct SizeStrings {
    const wchar_t* mb;
    const wchar_t* gb;
};

// `hundredths(x)` turns the size in MB or GB into whole hundredths.
template <typename Hundredths>
DuiLib::CDuiString SizeMessage(uint64_t size, const SizeStrings& ids, Hundredths hundredths, const char* function)
{
    // The count goes through a 32-bit float first, as the message has always shown it.
    const double bytes = static_cast<float>(size);
    const double mb = bytes * kBytesToMb;
    const bool inMb = mb < 1024;
    const double value = hundredths(inMb ? mb : bytes * kBytesToGb) / 100;
    DuiLib::CDuiString text;
    if (text.UnicodeFormat(L"%.2f", value) < 0) {
        ModuleLog::Write(ModuleLog::Error, "FileDragDlg", function, "UnicodeFormat error");
    }
    return UIEx::UIStringLocale::GetString(inMb ? ids.mb : ids.gb, text.GetData());
}

} // namespace

DuiLib::CDuiString FileDragDlg::DragFileSize(uint64_t size)
{
    // To the nearest hundredth.
    return SizeMessage(size, {L"IDS_SCREEN_TRANSFILE_NOSPACE_MB", L"IDS_SCREEN_TRANSFILE_NOSPACE_GB"},
                       [](double x) { return std::floor(x * 100 + 0.5); }, "FileDragDlg::DragFileSize");
}

DuiLib::CDuiString FileDragDlg::DragFileSizePhoneToPc(uint64_t size)
{
    // Cut down to hundredths, plus one whole unit: the user frees at least that much.
    return SizeMessage(size, {L"IDS_HF_DRAG_NOSPACE", L"IDS_HF_DRAG_NOSPACE_2"},
                       [](double x) { return std::floor(x * 100 + 100); }, "FileDragDlg::DragFileSizePhoneToPc");
}
