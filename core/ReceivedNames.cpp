/*
 * Builds and recognizes the names a receiver uses inside its folder: numbered variants of a leaf
 * for avoiding collisions, plus the temporary part-file name and its matching test.
 */
#include "core/ReceivedNames.h"

namespace TransferModule::Wire {

namespace {

constexpr std::u16string_view kPartPrefix = u".qxft-";
constexpr std::u16string_view kPartSuffix = u".part";
constexpr size_t kPartIdDigits = 16;
constexpr size_t kMaxLeafUnits = 255;

std::u16string Decimal(unsigned n)
{
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n != 0);
    return digits;
}

} // namespace

std::u16string NumberedName(std::u16string_view name, unsigned n)
{
    const size_t dot = name.rfind(u'.');
    // dot > 0 keeps a leading dot in the stem, so ".profile" becomes ".profile (2)".
    const bool hasExt = dot != std::u16string_view::npos && dot > 0;
    std::u16string stem(hasExt ? name.substr(0, dot) : name);
    const std::u16string_view ext = hasExt ? name.substr(dot) : std::u16string_view();
    const std::u16string suffix = u" (" + Decimal(n) + u")";
    // Only the stem is cut; the suffix and extension stay whole. A stem of 250 units with ".txt"
    // and " (2)" totals 258, so the stem is cut to 247.
    if (stem.size() + suffix.size() + ext.size() > kMaxLeafUnits) {
        const size_t keep =
            kMaxLeafUnits > suffix.size() + ext.size() ? kMaxLeafUnits - suffix.size() - ext.size() : 1;
        stem.resize(keep < stem.size() ? keep : stem.size());
    }
    return stem + suffix + std::u16string(ext);
}

std::u16string FinalNameCandidate(std::u16string_view leaf, unsigned n)
{
    return n <= 1 ? std::u16string(leaf) : NumberedName(leaf, n);
}

std::u16string PartFileName(std::u16string_view id)
{
    return std::u16string(kPartPrefix) + std::u16string(id) + std::u16string(kPartSuffix);
}

bool IsPartFileName(std::u16string_view leaf)
{
    // The exact length of 6 + 16 + 5 = 27 units is checked before the parts are compared.
    if (leaf.size() != kPartPrefix.size() + kPartIdDigits + kPartSuffix.size()) return false;
    if (leaf.substr(0, kPartPrefix.size()) != kPartPrefix ||
        leaf.substr(leaf.size() - kPartSuffix.size()) != kPartSuffix) {
        return false;
    }
    for (size_t i = kPartPrefix.size(); i < kPartPrefix.size() + kPartIdDigits; ++i) {
        const char16_t c = leaf[i];
        // Uppercase hex is refused, so only names this code would generate match.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

} // namespace TransferModule::Wire
