#include "DuiLib.h"

#include <cwchar>
#include <vector>

namespace DuiLib {

namespace {
// Formatting gives up beyond this many characters rather than grow without bound.
constexpr size_t kMaxFormattedLength = 1 << 20;
}

int CDuiString::UnicodeFormat(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = UnicodeFormatV(format, args);
    va_end(args);
    return result;
}

int CDuiString::UnicodeFormatV(const wchar_t* format, va_list args)
{
    if (format == nullptr) {
        text.clear();
        return -1;
    }
    // On a too-small buffer the C runtimes differ: some return -1 (as for an encoding
    // error), others the length needed. Either way the buffer grows until the result fits
    // or the limit is reached.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list attempt;
        va_copy(attempt, args);
        const int length = vswprintf(buffer.data(), buffer.size(), format, attempt);
        va_end(attempt);
        if (length >= 0 && static_cast<size_t>(length) < buffer.size()) {
            text.assign(buffer.data(), static_cast<size_t>(length));
            return length;
        }
        if (buffer.size() >= kMaxFormattedLength) {
            buffer.back() = L'\0';
            text.assign(buffer.data());
            return -1;
        }
        size_t next = buffer.size() * 4;
        if (length >= 0 && static_cast<size_t>(length) + 1 > next) {
            next = static_cast<size_t>(length) + 1;
        }
        buffer.assign(next < kMaxFormattedLength ? next : kMaxFormattedLength, L'\0');
    }
}

} // namespace DuiLib
