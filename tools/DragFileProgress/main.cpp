// DragFileProgress.exe: the progress window the drag-and-drop module starts and feeds.
//   DragFileProgress.exe <isPad> DragFilePrecent|DragFileFail [--pipe <name>]
#include "ProgressArgs.h"
#include "ProgressChannel.h"
#include "ProgressLog.h"
#include "ProgressWindow.h"

#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    ProgressLog::UseOwnFile();
    DragProgress::ProgressArgs args;
    if (!DragProgress::ParseProgressArgs(DragProgress::CommandLineWords(GetCommandLineW()), args)) {
        ProgressLog::Write(ProgressLog::Error, "wWinMain",
                           std::wstring(L"bad command line, exit: ") + GetCommandLineW());
        return 2;
    }
    // The channel outlives the window: the window stops its wakes when it is destroyed.
    DragProgress::ProgressChannel channel(args.isPad, args.pipeName);
    DragProgress::ProgressWindow window(args, &channel);
    if (!window.Open()) {
        return 1;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    ProgressLog::Write(ProgressLog::Info, "wWinMain", L"window closed, exit");
    return 0;
}
