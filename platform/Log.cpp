/*
 * Writes strings into a log line with a length bound and escaped control characters, and hands
 * each finished line to the logger.
 */
#include "platform/Log.h"

#include <cstdint>

namespace ModuleLog {

namespace {

template <typename Char>
void PutEscaped(std::wostringstream& out, std::basic_string_view<Char> text)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    // At most MaxLoggedChars units are shown: a 600-character text prints 512 of them and then
    // "...[truncated, 600 in all]".
    const std::size_t shown = text.size() < MaxLoggedChars ? text.size() : MaxLoggedChars;
    for (std::size_t i = 0; i < shown; ++i) {
        // Narrow text is widened byte for byte.
        using Unsigned = std::make_unsigned_t<Char>;
        // Through the unsigned type, byte 0xE9 becomes 233 instead of a sign-extended negative
        // value.
        const auto c = static_cast<uint32_t>(static_cast<Unsigned>(text[i]));
        // C0 controls and DEL print as \xHH, so a newline becomes \x0A; everything else, non-ASCII
        // included, passes through.
        if (c < 0x20 || c == 0x7F) {
            out << L"\\x" << digits[c >> 4] << digits[c & 0xF];
        } else {
            out << static_cast<wchar_t>(c);
        }
    }
    if (shown < text.size()) {
        out << L"...[truncated, " << text.size() << L" in all]";
    }
}

} // namespace

void PutBounded(std::wostringstream& out, std::string_view text) { PutEscaped(out, text); }
void PutBounded(std::wostringstream& out, std::wstring_view text) { PutEscaped(out, text); }

void Emit(int level, std::wostringstream& line)
{
    // Copied into a std::wstringstream, the stream type the logger's Log is given.
    std::wstringstream stream;
    stream << line.str();
    QxLogger::GetInstance()->Log(level, stream);
}

} // namespace ModuleLog
