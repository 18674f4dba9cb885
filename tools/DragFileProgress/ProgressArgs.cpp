/*
 * Turns the program's command line into ProgressArgs. CommandLineWords splits the raw line with
 * CommandLineToArgvW. ParseProgressArgs widens each word unit by unit into UTF-16 strings, passes
 * them to the portable ParseProgressWords, and copies the parsed fields back.
 */
#include "ProgressArgs.h"

#include "core/ProgressArgs.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

namespace DragProgress {

namespace {

// Releases the array CommandLineToArgvW returns; the unique_ptr does this on every return path.
struct LocalFreeDeleter {
    void operator()(wchar_t** words) const { LocalFree(words); }
};

} // namespace

bool ParseProgressArgs(const std::vector<std::wstring>& words, ProgressArgs& args)
{
    // wchar_t is one UTF-16 unit on Windows.
    std::vector<std::u16string> units;
    units.reserve(words.size());
    for (const std::wstring& word : words) {
        units.emplace_back(word.begin(), word.end());
    }
    ProgressWords parsed;
    if (!ParseProgressWords(units, parsed)) {
        return false;
    }
    ProgressArgs result;
    result.isPad = parsed.isPad;
    result.failMode = parsed.failMode;
    // An empty parsed pipe name keeps the kDefaultPipe value that ProgressArgs starts with.
    if (!parsed.pipeName.empty()) {
        result.pipeName.assign(parsed.pipeName.begin(), parsed.pipeName.end());
    }
    result.language.assign(parsed.language.begin(), parsed.language.end());
    // args is written only after a successful parse, so a failure leaves the caller's values as
    // they were.
    args = result;
    return true;
}

std::vector<std::wstring> CommandLineWords(const wchar_t* commandLine)
{
    std::vector<std::wstring> words;
    // A null line, or a split that fails, gives an empty word list.
    if (commandLine == nullptr) {
        return words;
    }
    int count = 0;
    std::unique_ptr<wchar_t*, LocalFreeDeleter> split(CommandLineToArgvW(commandLine, &count));
    if (!split) {
        return words;
    }
    for (int i = 0; i < count; ++i) {
        words.emplace_back(split.get()[i]);
    }
    return words;
}

} // namespace DragProgress
