#pragma once
// UTF-8 <-> UTF-16 for text that comes from outside (message bodies, names), with no
// platform call, so the same rule runs in the module and in the native fuzz build.
//
// - Conversion stops at the first NUL; an empty input, or memory that runs out, gives an
//   empty result.
// - Malformed UTF-8 (a stray continuation byte, a lead byte without its continuations, an
//   overlong form, an encoded surrogate, a value past U+10FFFF, the bytes C0, C1, F5-FF)
//   becomes U+FFFD, one for each maximal subpart as Unicode recommends (chapter 3, "U+FFFD
//   substitution of maximal subparts"): the bytes that began a valid sequence and were cut
//   off count as one, every other bad byte as one.
// - A lone surrogate in UTF-16 becomes U+FFFD (EF BF BD).
// So every result is well-formed and the lengths the rules count (UTF-16 units) do not
// depend on the platform's converter.
#include <string>
#include <string_view>

namespace Utf {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The strict form for names that become files: the whole input is converted, NUL
// included, and any malformed sequence refuses the text (false, `out` cleared) rather than
// being replaced, so a name is taken exactly as sent or not at all. A real U+FFFD passes.
bool Utf8ToUtf16Strict(std::string_view utf8, std::u16string* out);

// Whether `utf8` is well-formed UTF-8 (NUL included as a character).
bool IsWellFormedUtf8(std::string_view utf8);
// Whether `utf16` has no lone surrogate.
bool IsWellFormedUtf16(std::u16string_view utf16);

} // namespace Utf
