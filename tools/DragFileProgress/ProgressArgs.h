#pragma once
// The command line the module starts the program with:
//   DragFileProgress.exe <isPad> DragFilePrecent|DragFileFail [--pipe <name>] [--language en|zh-CN]
// isPad: any non-zero value is a tablet. --pipe is for tests, which run a hub of their own;
// --language shows one of the string tables whatever the user's language.
#include <string>
#include <vector>

namespace DragProgress {

constexpr const wchar_t* kDefaultPipe = L"\\\\.\\Pipe\\iTabrixAssistant";
constexpr const wchar_t* kModeProgress = L"DragFilePrecent";
constexpr const wchar_t* kModeFail = L"DragFileFail";

struct ProgressArgs {
    bool isPad = false;
    bool failMode = false;
    std::wstring pipeName = kDefaultPipe;
    // Empty: the user's language.
    std::wstring language;
};

// argv as CommandLineToArgvW splits it, the program's name first. False when the
// arguments are not of the form above.
bool ParseProgressArgs(const std::vector<std::wstring>& argv, ProgressArgs& args);

// The command line's words.
std::vector<std::wstring> CommandLineWords(const wchar_t* commandLine);

} // namespace DragProgress
