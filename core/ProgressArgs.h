#pragma once
// The progress program's command line, as words (CommandLineToArgvW splits them on Windows):
//   DragFileProgress.exe <isPad> DragFilePrecent|DragFileFail [--pipe <name>] [--language en|zh-CN]
// isPad: any non-zero decimal value is a tablet. The words come from whoever started the
// program, so anything not of this form is refused whole.
#include <string>
#include <vector>

namespace DragProgress {

constexpr const char16_t* kProgramFileName = u"DragFileProgress.exe";
constexpr const char16_t* kModeProgressWord = u"DragFilePrecent";
constexpr const char16_t* kModeFailWord = u"DragFileFail";

struct ProgressWords {
    bool isPad = false;
    bool failMode = false;
    std::u16string pipeName;  // empty: the suite's pipe
    std::u16string language;  // empty: the user's language
};

// argv with the program's name first. False when the words are not of the form above.
bool ParseProgressWords(const std::vector<std::u16string>& argv, ProgressWords& parsed);

} // namespace DragProgress
