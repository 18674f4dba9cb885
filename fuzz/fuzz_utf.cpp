// The portable UTF-8 <-> UTF-16 conversion. UTF-8 is checked against a plain validator
// written from the Unicode table of well-formed byte sequences (chapter 3, table 3-7):
// well-formed text converts and converts back unchanged; anything else converts to
// well-formed UTF-16 with at least one U+FFFD. The input read as UTF-16 units converts to
// well-formed UTF-8 and back to the same units, each lone surrogate as U+FFFD. Both stop
// at the first NUL. The strict form takes the whole input, NUL included: it accepts
// exactly the well-formed text, and gives what the lenient form gives piece by piece.
#include "core/Utf.h"

#include <cstdlib>
#include <string>

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

bool In(unsigned char b, unsigned lo, unsigned hi)
{
    return b >= lo && b <= hi;
}

// Table 3-7, row by row.
bool ReferenceWellFormed(const std::string& s)
{
    size_t i = 0;
    auto at = [&](size_t k) -> unsigned char { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
    while (i < s.size()) {
        const unsigned char b = at(i);
        size_t n = 0;
        if (b <= 0x7F) n = 1;
        else if (In(b, 0xC2, 0xDF) && In(at(i + 1), 0x80, 0xBF)) n = 2;
        else if (b == 0xE0 && In(at(i + 1), 0xA0, 0xBF) && In(at(i + 2), 0x80, 0xBF)) n = 3;
        else if ((In(b, 0xE1, 0xEC) || In(b, 0xEE, 0xEF)) && In(at(i + 1), 0x80, 0xBF) && In(at(i + 2), 0x80, 0xBF)) n = 3;
        else if (b == 0xED && In(at(i + 1), 0x80, 0x9F) && In(at(i + 2), 0x80, 0xBF)) n = 3;
        else if (b == 0xF0 && In(at(i + 1), 0x90, 0xBF) && In(at(i + 2), 0x80, 0xBF) && In(at(i + 3), 0x80, 0xBF)) n = 4;
        else if (In(b, 0xF1, 0xF3) && In(at(i + 1), 0x80, 0xBF) && In(at(i + 2), 0x80, 0xBF) && In(at(i + 3), 0x80, 0xBF)) n = 4;
        else if (b == 0xF4 && In(at(i + 1), 0x80, 0x8F) && In(at(i + 2), 0x80, 0xBF) && In(at(i + 3), 0x80, 0xBF)) n = 4;
        if (n == 0 || i + n > s.size()) return false;
        i += n;
    }
    return true;
}

bool HasLoneSurrogate(const std::u16string& u)
{
    for (size_t i = 0; i < u.size(); ++i) {
        if (u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            ++i;
        } else if (u[i] >= 0xD800 && u[i] <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// The units with each lone surrogate replaced, written without the code under test.
std::u16string ReplaceLone(const std::u16string& u)
{
    std::u16string out;
    for (size_t i = 0; i < u.size(); ++i) {
        if (u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            out += u[i];
            out += u[++i];
        } else {
            out += (u[i] >= 0xD800 && u[i] <= 0xDFFF) ? char16_t(0xFFFD) : u[i];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const std::string text = raw.substr(0, raw.find('\0'));

    const std::u16string wide = Utf::Utf8ToUtf16(raw);
    Require(!HasLoneSurrogate(wide) && wide.find(u'\0') == std::u16string::npos);
    Require(wide.size() <= text.size());
    Require(Utf::IsWellFormedUtf16(wide));
    const std::string back = Utf::Utf16ToUtf8(wide);
    Require(ReferenceWellFormed(back));
    Require(Utf::IsWellFormedUtf8(text) == ReferenceWellFormed(text));
    if (ReferenceWellFormed(text)) {
        Require(back == text);
    } else {
        Require(wide.find(char16_t(0xFFFD)) != std::u16string::npos);
    }

    std::u16string strict = u"stale";
    const bool accepted = Utf::Utf8ToUtf16Strict(raw, &strict);
    Require(accepted == ReferenceWellFormed(raw));
    if (accepted) {
        // NUL splits the input for the lenient form; the pieces joined by NUL are the strict result.
        std::u16string joined;
        for (size_t from = 0;;) {
            const size_t nul = raw.find('\0', from);
            joined += Utf::Utf8ToUtf16(std::string_view(raw).substr(from, nul - from));
            if (nul == std::string::npos) break;
            joined += u'\0';
            from = nul + 1;
        }
        Require(strict == joined);
    } else {
        Require(strict.empty());
    }

    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    const std::u16string unitsText = units.substr(0, units.find(u'\0'));
    const std::string narrow = Utf::Utf16ToUtf8(units);
    Require(ReferenceWellFormed(narrow) && narrow.find('\0') == std::string::npos);
    Require(narrow.size() <= unitsText.size() * 3);
    Require(Utf::Utf8ToUtf16(narrow) == ReplaceLone(unitsText));
    Require(Utf::IsWellFormedUtf16(unitsText) == !HasLoneSurrogate(unitsText));
    return 0;
}
