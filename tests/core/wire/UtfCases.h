/*
 * Holds tables of UTF-8 to UTF-16 and UTF-16 to UTF-8 cases, each with the expected output written
 * out unit by unit. Each table is built once in a function-local static and returned by reference,
 * so both conversion tests read the same cases. The expected outputs encode the conversion's
 * rules: invalid input never fails, each maximal invalid subpart becomes one U+FFFD, noncharacters
 * pass through, and conversion stops at the first NUL.
 */
#pragma once
// Conversion cases with the sound answer written out unit by unit (Unicode's "U+FFFD
// substitution of maximal subparts"), shared by the portable conversion's test and the
// test that compares it with the platform's converter.
#include <string>
#include <vector>

namespace UtfCases {

// `sound` is the UTF-16 output expected from converting `utf8`.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string sound;
};

// `sound` is the UTF-8 output expected from converting `utf16`.
struct Utf16Case {
    const char* name;
    std::u16string utf16;
    std::string sound;
};

// Overlong forms, encoded surrogates and sequences past U+10FFFF give one U+FFFD per byte, because
// each byte is invalid after its lead. A sequence that starts well and is cut short gives a single
// U+FFFD, so three bytes of a four-byte form give one. "truncated then valid" shows that the
// replacement ends where the next lead byte begins.
inline const std::vector<Utf8Case>& Utf8()
{
    static const std::vector<Utf8Case> cases = {
        {"ascii", "Drag and drop", u"Drag and drop"},
        {"two bytes", "caf\xC3\xA9", {u'c', u'a', u'f', 0x00E9}},
        {"three bytes", "\xE6\x8B\x96\xE6\x94\xBE", {0x62D6, 0x653E}},
        {"four bytes", "\xF0\x9F\x98\x80!", {0xD83D, 0xDE00, u'!'}},
        {"highest scalar", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"U+FFFD itself", "\xEF\xBF\xBD", {0xFFFD}},
        {"noncharacter U+FFFE", "\xEF\xBF\xBE", {0xFFFE}},
        {"overlong two", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"overlong three", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"overlong four", "\xF0\x80\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"encoded high surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"encoded low surrogate", "\xED\xBF\xBF", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"encoded pair", "\xED\xA0\xBD\xED\xB8\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"lead F5", "\xF5\x80", {0xFFFD, 0xFFFD}},
        {"byte FF", "a\xFF", {u'a', 0xFFFD}},
        {"stray continuation", "a\x80" "b", {u'a', 0xFFFD, u'b'}},
        {"truncated two at end", "\xC3", {0xFFFD}},
        {"truncated four at end", "ok\xF0\x9F\x98", {u'o', u'k', 0xFFFD}},
        {"truncated three inside", "\xE6\x8Bx", {0xFFFD, u'x'}},
        {"truncated then valid", "\xF0\x9F\xC3\xA9", {0xFFFD, 0x00E9}},
        {"stops at NUL", std::string("ab\0cd", 5), u"ab"},
        {"empty", "", u""},
    };
    return cases;
}

// Each unpaired surrogate becomes the three-byte UTF-8 form of U+FFFD. When a high surrogate is
// followed by another high surrogate, only the first is replaced, and the second pairs with the
// low surrogate after it.
inline const std::vector<Utf16Case>& Utf16()
{
    static const std::vector<Utf16Case> cases = {
        {"ascii", u"plain", "plain"},
        {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"lone high at end", {u'a', 0xD800}, "a\xEF\xBF\xBD"},
        {"lone low", {0xDC00, u'b'}, "\xEF\xBF\xBD" "b"},
        {"reversed pair", {0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"high then pair", {0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {"noncharacter U+FFFF", {0xFFFF}, "\xEF\xBF\xBF"},
        {"stops at NUL", {u'a', 0, u'b'}, "a"},
        {"empty", u"", ""},
    };
    return cases;
}

} // namespace UtfCases
