/*
 * Formats the progress window's figures as strings: byte counts in binary units, done of total,
 * speed, time left and percent. The localized sentences come from UIStringLocale, with these
 * formatted values filled in.
 */
#include "ProgressText.h"

#include "DuiLib.h"
#include "ProgressModel.h"

#include <cstdint>
#include <cwchar>

namespace DragProgress {

std::wstring Text(const wchar_t* id)
{
    return UIEx::UIStringLocale::GetString(id).str();
}

std::wstring FormatBytes(uint64_t bytes)
{
    static constexpr const wchar_t* kUnits[] = {L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
    wchar_t buffer[64] = {};
    if (bytes < 1024) {
        std::swprintf(buffer, 64, L"%llu B", static_cast<unsigned long long>(bytes));
        return buffer;
    }
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // Move up while the next unit would still show at least 1.0 after rounding.
    while (value >= 1023.95 && unit + 1 < sizeof(kUnits) / sizeof(kUnits[0])) {
        value /= 1024.0;
        ++unit;
    }
    std::swprintf(buffer, 64, L"%.1f %ls", value, kUnits[unit]);
    return buffer;
}

std::wstring FormatDone(uint64_t sent, uint64_t total)
{
    return UIEx::UIStringLocale::GetString(L"IDS_DRAGPROGRESS_SIZE", FormatBytes(sent).c_str(),
                                           FormatBytes(total).c_str())
        .str();
}

std::wstring FormatSpeed(double bytesPerSecond)
{
    // The negated test also sends NaN to the empty result; anything below 1 B/s shows no speed.
    if (!(bytesPerSecond >= 1.0)) {
        return {};
    }
    // 2^64 bytes a second and more is no speed anyone has; keep the conversion defined.
    const uint64_t bytes = bytesPerSecond < 18446744073709551616.0 ? static_cast<uint64_t>(bytesPerSecond)
                                                                    : UINT64_MAX;
    return UIEx::UIStringLocale::GetString(L"IDS_DRAGPROGRESS_SPEED", FormatBytes(bytes).c_str()).str();
}

std::wstring FormatTimeLeft(int64_t seconds)
{
    using UIEx::UIStringLocale;
    if (seconds < 0) {
        return Text(L"IDS_DRAGPROGRESS_LEFT_UNKNOWN");
    }
    if (seconds >= ProgressModel::kMaxSecondsLeft) {
        return Text(L"IDS_DRAGPROGRESS_LEFT_LONG");
    }
    // Here seconds is below kMaxSecondsLeft (360000), so the int conversion cannot overflow.
    const int whole = static_cast<int>(seconds);
    if (whole < 60) {
        // A remaining time of 0 seconds still reads as 1 s.
        return UIStringLocale::GetString(L"IDS_DRAGPROGRESS_LEFT_SECONDS", whole < 1 ? 1 : whole).str();
    }
    if (whole < 3600) {
        // Example: 125 seconds becomes 2 min 5 s.
        return UIStringLocale::GetString(L"IDS_DRAGPROGRESS_LEFT_MINUTES", whole / 60, whole % 60).str();
    }
    // Example: 4800 seconds becomes 1 h 20 min; the leftover seconds are dropped.
    return UIStringLocale::GetString(L"IDS_DRAGPROGRESS_LEFT_HOURS", whole / 3600, (whole % 3600) / 60).str();
}

std::wstring FormatPercent(int percent)
{
    wchar_t buffer[16] = {};
    // "%%" prints a literal percent sign, so 40 gives "40%".
    std::swprintf(buffer, 16, L"%d%%", percent);
    return buffer;
}

} // namespace DragProgress
