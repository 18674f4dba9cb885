// The command line the module starts the program with, and the test-only pipe option.
#include "ProgressArgs.h"

#include <gtest/gtest.h>

using namespace DragProgress;

// Each command line goes through CommandLineWords and then ParseProgressArgs. A line is either
// accepted with all four fields as expected, or refused. Refused cases carry a null pipe that is
// never compared.
TEST(ProgressArgs, ReadsTheModulesCommandLines)
{
    struct Case {
        const wchar_t* line;
        bool valid;
        bool isPad;
        bool failMode;
        const wchar_t* pipe;
        // Defaults to empty so that cases without --language need not list it; such accepted lines
        // must leave args.language empty.
        const wchar_t* language = L"";
    };
    // Accepted form: 0, 1 or 2 (0 gives isPad false, 1 and 2 true), then exactly DragFilePrecent
    // or DragFileFail (the latter sets failMode), then optional --pipe and --language, each with a
    // value. A repeated program name passes only when it matches case-insensitively. Another name,
    // other case in the mode word, a missing or extra word, an option without a value, or an
    // overflowing number is refused.
    const Case cases[] = {
        {L"DragFileProgress.exe 0 DragFilePrecent", true, false, false, kDefaultPipe},
        {L"DragFileProgress.exe 1 DragFilePrecent", true, true, false, kDefaultPipe},
        {L"DragFileProgress.exe 2 DragFileFail", true, true, true, kDefaultPipe},
        {L"\"C:\\Program Files\\Suite\\DragFileProgress.exe\" 0 DragFileFail", true, false, true, kDefaultPipe},
        {L"DragFileProgress.exe 1 DragFilePrecent --pipe \\\\.\\pipe\\t1", true, true, false, L"\\\\.\\pipe\\t1"},
        // Started through the shell: the module's whole command line follows the path.
        {L"\"C:\\Suite\\DragFileProgress.exe\" DragFileProgress.exe 2 DragFileFail", true, true, true, kDefaultPipe},
        {L"DragFileProgress.exe dragfileprogress.EXE 0 DragFilePrecent", true, false, false, kDefaultPipe},
        {L"DragFileProgress.exe other.exe 0 DragFilePrecent", false, false, false, nullptr},
        {L"DragFileProgress.exe", false, false, false, nullptr},
        {L"DragFileProgress.exe 1", false, false, false, nullptr},
        {L"DragFileProgress.exe pad DragFilePrecent", false, false, false, nullptr},
        {L"DragFileProgress.exe 1 DragFilePercent", false, false, false, nullptr},
        {L"DragFileProgress.exe 1 dragfileprecent", false, false, false, nullptr},
        {L"DragFileProgress.exe 1 DragFilePrecent --pipe", false, false, false, nullptr},
        {L"DragFileProgress.exe 1 DragFilePrecent extra", false, false, false, nullptr},
        {L"DragFileProgress.exe 99999999999999999999999 DragFilePrecent", false, false, false, nullptr},
        {L"DragFileProgress.exe 1 DragFilePrecent --language zh-CN", true, true, false, kDefaultPipe, L"zh-CN"},
        {L"DragFileProgress.exe 0 DragFileFail --pipe \\\\.\\pipe\\t2 --language en", true, false, true,
         L"\\\\.\\pipe\\t2", L"en"},
        // Only a language with a table: the word becomes part of a file's path.
        {L"DragFileProgress.exe 1 DragFilePrecent --language ..\\..\\x", false, false, false, nullptr},
        {L"DragFileProgress.exe 1 DragFilePrecent --language fr", false, false, false, nullptr},
        {L"DragFileProgress.exe 1 DragFilePrecent --language", false, false, false, nullptr},
    };
    // A fresh ProgressArgs for each case, so nothing set while reading an earlier line carries
    // into the next check.
    for (const Case& c : cases) {
        ProgressArgs args;
        const bool valid = ParseProgressArgs(CommandLineWords(c.line), args);
        // The loop has no case names, so the printed line is what identifies a failing case.
        EXPECT_EQ(valid, c.valid) << testing::PrintToString(std::wstring(c.line));
        // Fields are compared only when both sides agree the line is accepted. A validity mismatch
        // is already reported above, and refused cases give no fields to compare.
        if (valid && c.valid) {
            EXPECT_EQ(args.isPad, c.isPad);
            EXPECT_EQ(args.failMode, c.failMode);
            EXPECT_EQ(args.pipeName, c.pipe);
            EXPECT_EQ(args.language, c.language);
        }
    }
}
