// The progress program's command line as whoever starts it may write it: the input is
// UTF-16 words separated by U+0000. What is accepted has the documented shape, and the
// command line rebuilt from the parsed values parses back to the same values.
#include "core/ProgressArgs.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

bool Same(const DragProgress::ProgressWords& a, const DragProgress::ProgressWords& b)
{
    return a.isPad == b.isPad && a.failMode == b.failMode && a.pipeName == b.pipeName && a.language == b.language;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::u16string> words(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) {
            words.emplace_back();
        } else {
            words.back().push_back(unit);
        }
    }
    DragProgress::ProgressWords parsed;
    parsed.pipeName = u"untouched";
    const bool ok = DragProgress::ParseProgressWords(words, parsed);
    if (!ok) {
        // A refused line leaves the caller's values alone.
        Require(parsed.pipeName == u"untouched" && !parsed.isPad && !parsed.failMode);
        return 0;
    }
    Require(words.size() >= 3);
    Require(parsed.language.empty() || parsed.language == u"en" || parsed.language == u"zh-CN");
    std::vector<std::u16string> rebuilt = {DragProgress::kProgramFileName, parsed.isPad ? u"1" : u"0",
                                           parsed.failMode ? DragProgress::kModeFailWord
                                                           : DragProgress::kModeProgressWord};
    if (!parsed.pipeName.empty()) {
        rebuilt.push_back(u"--pipe");
        rebuilt.push_back(parsed.pipeName);
    }
    if (!parsed.language.empty()) {
        rebuilt.push_back(u"--language");
        rebuilt.push_back(parsed.language);
    }
    DragProgress::ProgressWords again;
    Require(DragProgress::ParseProgressWords(rebuilt, again));
    Require(Same(parsed, again));
    return 0;
}
