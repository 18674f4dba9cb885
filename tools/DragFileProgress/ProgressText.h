#pragma once
// The words and numbers the progress window shows, in the user's language (the suite's
// string tables, ids IDS_DRAGPROGRESS_*).
#include <cstdint>
#include <string>

namespace DragProgress {

// "512 B", "1.5 KB", "12.3 MB", "4.0 GB" ... up to EB; binary units, one decimal.
std::wstring FormatBytes(uint64_t bytes);
// "12.3 MB of 40.0 MB"
std::wstring FormatDone(uint64_t sent, uint64_t total);
// "3.2 MB/s"; empty for no speed.
std::wstring FormatSpeed(double bytesPerSecond);
// "About 12 s left", "About 2 min 5 s left", "About 1 h 20 min left"; the unknown and
// the very long cases have their own sentences.
std::wstring FormatTimeLeft(int64_t seconds);
// "40%"
std::wstring FormatPercent(int percent);

std::wstring Text(const wchar_t* id);

} // namespace DragProgress
