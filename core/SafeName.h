#pragma once
// The one rule for names that come from outside (the peer, a drag source, a message) and
// become one file inside a folder: the engine's received files, the service's list end and
// mirror names, the desktop icons, the emulator and the test fixtures all ask this.
//
// A safe leaf name is a single path component that Windows stores under exactly this name
// and that shows the user what it is:
// - 1 to 255 UTF-16 units, well-formed UTF-16 (no lone surrogate);
// - no '/', '\\' (path steps, UNC), ':' (drive, stream), none of * ? " < > |;
// - no C0 or C1 control character (U+0000-U+001F, U+007F-U+009F, U+0085 included);
// - no invisible formatting or bidirectional control: U+00AD, U+061C, U+180E, U+200B-U+200F,
//   U+2028-U+202E, U+2060-U+206F, U+FEFF, U+FFF9-U+FFFB, the tag characters
//   U+E0000-U+E007F, and no noncharacter U+FFFE/U+FFFF;
// - no trailing dot or space (Windows strips them, so "." and ".." are refused too);
// - not a reserved device name, in any case and with any extension: CON, PRN, AUX, NUL,
//   CONIN$, CONOUT$, CLOCK$, COM0-COM9 and LPT0-LPT9 (also with a superscript 1, 2 or 3).
//   The device part is what comes before the first dot, trailing spaces removed.
#include <cwchar>
#include <string>
#include <string_view>

namespace BasicDragCore {

bool IsSafeLeafName(std::u16string_view name);

#if WCHAR_MAX == 0xFFFF
// Windows callers: wchar_t is one UTF-16 unit there.
inline bool IsSafeLeafName(std::wstring_view name)
{
    return IsSafeLeafName(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
}
inline bool IsSafeLeafName(const std::wstring& name)
{
    return IsSafeLeafName(std::wstring_view(name));
}
#endif

} // namespace BasicDragCore
