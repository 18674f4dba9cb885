#include "core/SafeName.h"

namespace BasicDragCore {
namespace {

constexpr size_t kMaxLeafUnits = 255;

char16_t AsciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

bool IsReservedDevice(std::u16string_view name)
{
    std::u16string_view base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    static constexpr std::u16string_view fixed[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$", u"CLOCK$"};
    for (std::u16string_view device : fixed) {
        if (EqualsNoCase(base, device)) return true;
    }
    if (base.size() == 4 && (EqualsNoCase(base.substr(0, 3), u"COM") || EqualsNoCase(base.substr(0, 3), u"LPT"))) {
        const char16_t digit = base[3];
        return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    }
    return false;
}

// Characters that change how a name reads or where it points without being seen.
bool IsRefusedUnit(char16_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // C0, DEL, C1 (U+0085 too)
    switch (c) {
    case u'/': case u'\\': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
    case 0x00AD:  // soft hyphen
    case 0x061C:  // Arabic letter mark
    case 0x180E:  // Mongolian vowel separator
    case 0xFEFF:  // zero-width no-break space (byte order mark)
    case 0xFFFE: case 0xFFFF:
        return true;
    default:
        break;
    }
    return (c >= 0x200B && c <= 0x200F) ||  // zero-width spaces and joiners, LRM, RLM
           (c >= 0x2028 && c <= 0x202E) ||  // line and paragraph separators, bidi embeddings and overrides
           (c >= 0x2060 && c <= 0x206F) ||  // word joiner, invisible operators, bidi isolates, deprecated formats
           (c >= 0xFFF9 && c <= 0xFFFB);    // interlinear annotation
}

} // namespace

bool IsSafeLeafName(std::u16string_view name)
{
    if (name.empty() || name.size() > kMaxLeafUnits) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A surrogate pair: refuse a lone half and the tag characters (plane 14, U+E0000-U+E007F).
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
            if (c == 0xDB40 && name[i + 1] <= 0xDC7F) return false;
            ++i;
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        if (IsRefusedUnit(c)) return false;
    }
    if (name.back() == u'.' || name.back() == u' ') return false;
    return !IsReservedDevice(name);
}

} // namespace BasicDragCore
