#include "core/ProgressArgs.h"

#include <cstdint>

namespace DragProgress {

namespace {

// What wcstoll(text, &end, 10) accepts in whole, without overflow: leading white space,
// an optional sign, then decimal digits only.
bool ParseIsPad(const std::u16string& text, bool& isPad)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r'))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size()) {
        return false;
    }
    // Magnitudes up to 2^63 fit a long long once the sign is applied.
    const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c < u'0' || c > u'9') {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - u'0');
        if (value > (limit - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    isPad = value != 0;
    return true;
}

char16_t AsciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// The program's own name, with or without a folder, in any ASCII case.
bool NamesThisProgram(const std::u16string& word)
{
    const size_t slash = word.find_last_of(u"\\/");
    const std::u16string_view leaf =
        slash == std::u16string::npos ? std::u16string_view(word) : std::u16string_view(word).substr(slash + 1);
    const std::u16string_view name(kProgramFileName);
    if (leaf.size() != name.size()) {
        return false;
    }
    for (size_t i = 0; i < leaf.size(); ++i) {
        if (AsciiLower(leaf[i]) != AsciiLower(name[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseProgressWords(const std::vector<std::u16string>& words, ProgressWords& parsed)
{
    // Started through the shell, the whole module command line (which begins with the
    // program's own name) arrives as the parameters: skip that repeated name.
    size_t first = 1;
    if (words.size() >= 2 && NamesThisProgram(words[1])) {
        first = 2;
    }
    if (words.size() < first + 2) {
        return false;
    }
    ProgressWords result;
    if (!ParseIsPad(words[first], result.isPad)) {
        return false;
    }
    const std::u16string& mode = words[first + 1];
    if (mode == kModeProgressWord) {
        result.failMode = false;
    } else if (mode == kModeFailWord) {
        result.failMode = true;
    } else {
        return false;
    }
    for (size_t i = first + 2; i < words.size(); ++i) {
        if (words[i] == u"--pipe" && i + 1 < words.size() && !words[i + 1].empty()) {
            result.pipeName = words[++i];
        } else if (words[i] == u"--language" && i + 1 < words.size() &&
                   (words[i + 1] == u"en" || words[i + 1] == u"zh-CN")) {
            result.language = words[++i];
        } else {
            return false;
        }
    }
    parsed = result;
    return true;
}

} // namespace DragProgress
