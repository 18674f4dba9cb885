#include "ProgressArgs.h"

#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cwchar>
#include <memory>

namespace DragProgress {

namespace {

bool ParseIsPad(const std::wstring& text, bool& isPad)
{
    if (text.empty()) {
        return false;
    }
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    if (end == nullptr || *end != L'\0' || errno == ERANGE) {
        return false;
    }
    isPad = value != 0;
    return true;
}

bool NamesThisProgram(const std::wstring& word)
{
    const size_t slash = word.find_last_of(L"\\/");
    const std::wstring leaf = slash == std::wstring::npos ? word : word.substr(slash + 1);
    return CompareStringOrdinal(leaf.c_str(), -1, L"DragFileProgress.exe", -1, TRUE) == CSTR_EQUAL;
}

struct LocalFreeDeleter {
    void operator()(wchar_t** words) const { LocalFree(words); }
};

} // namespace

bool ParseProgressArgs(const std::vector<std::wstring>& words, ProgressArgs& args)
{
    // Started through the shell, the whole module command line (which begins with the
    // program's own name) arrives as the parameters: skip that repeated name.
    std::vector<std::wstring> argv = words;
    if (argv.size() >= 2 && NamesThisProgram(argv[1])) {
        argv.erase(argv.begin() + 1);
    }
    if (argv.size() < 3) {
        return false;
    }
    ProgressArgs parsed;
    if (!ParseIsPad(argv[1], parsed.isPad)) {
        return false;
    }
    if (argv[2] == kModeProgress) {
        parsed.failMode = false;
    } else if (argv[2] == kModeFail) {
        parsed.failMode = true;
    } else {
        return false;
    }
    for (size_t i = 3; i < argv.size(); ++i) {
        if (argv[i] == L"--pipe" && i + 1 < argv.size() && !argv[i + 1].empty()) {
            parsed.pipeName = argv[++i];
        } else if (argv[i] == L"--language" && i + 1 < argv.size() &&
                   (argv[i + 1] == L"en" || argv[i + 1] == L"zh-CN")) {
            parsed.language = argv[++i];
        } else {
            return false;
        }
    }
    args = parsed;
    return true;
}

std::vector<std::wstring> CommandLineWords(const wchar_t* commandLine)
{
    std::vector<std::wstring> words;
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
