// Differential: the safe-leaf-name rule against a plain reference written here from the
// rule's own definition (core/SafeName.h). The reference decodes code points first and
// checks each clause on its own; any disagreement aborts.
// The input is UTF-16LE (a trailing odd byte is dropped).
#include "core/SafeName.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool InRange(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

bool RefusedCodePoint(char32_t c)
{
    static const std::u32string punctuation = U"/\\:*?\"<>|";
    if (punctuation.find(c) != std::u32string::npos) return true;
    if (InRange(c, 0x0000, 0x001F) || InRange(c, 0x007F, 0x009F)) return true;  // C0, DEL, C1
    if (c == 0x00AD || c == 0x061C || c == 0x180E || c == 0xFEFF) return true;
    if (InRange(c, 0x200B, 0x200F) || InRange(c, 0x2028, 0x202E) || InRange(c, 0x2060, 0x206F)) return true;
    if (InRange(c, 0xFFF9, 0xFFFB)) return true;
    if (InRange(c, 0xE0000, 0xE007F)) return true;  // tag characters
    if (c == 0xFFFE || c == 0xFFFF) return true;
    return false;
}

// Decodes UTF-16; false on a lone surrogate.
bool Decode(const std::u16string& units, std::u32string& out)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 == units.size()) return false;
            const char16_t low = units[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return false;
            out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        } else {
            out.push_back(u);
        }
    }
    return true;
}

std::u32string Upper(std::u32string s)
{
    for (char32_t& c : s) {
        if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    }
    return s;
}

bool ReservedDevice(const std::u32string& name)
{
    std::u32string device = name.substr(0, name.find(U'.'));
    while (!device.empty() && device.back() == U' ') device.pop_back();
    device = Upper(device);
    std::vector<std::u32string> reserved = {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$", U"CLOCK$"};
    for (const char32_t* stem : {U"COM", U"LPT"}) {
        for (char32_t digit : std::u32string(U"0123456789\u00B9\u00B2\u00B3")) {
            reserved.push_back(std::u32string(stem) + digit);
        }
    }
    for (const std::u32string& r : reserved) {
        if (device == r) return true;
    }
    return false;
}

bool Reference(const std::u16string& units)
{
    if (units.empty() || units.size() > 255) return false;
    std::u32string name;
    if (!Decode(units, name)) return false;
    for (char32_t c : name) {
        if (RefusedCodePoint(c)) return false;
    }
    if (name.back() == U'.' || name.back() == U' ') return false;
    return !ReservedDevice(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    // An exact-size copy so that a read past the name is caught.
    std::vector<char16_t> exact(units.begin(), units.end());
    const bool rule = BasicDragCore::IsSafeLeafName(std::u16string_view(exact.data(), exact.size()));
    const bool reference = Reference(units);
    if (rule != reference) {
        std::fprintf(stderr, "safe-name rule says %d, reference says %d (%zu units)\n", rule, reference, units.size());
        std::abort();
    }
    return 0;
}
