// DragFileProgress.exe: the progress windows the drag-and-drop module starts and feeds.
//   DragFileProgress.exe <isPad> DragFilePrecent|DragFileFail [--pipe <name>] [--language en|zh-CN]
// Runs once per session and pipe: a start while it runs opens (or starts again) the
// window of that kind in the running program and ends.
#include "DuiLib.h"
#include "ProgressApp.h"
#include "ProgressArgs.h"
#include "ProgressChannel.h"
#include "ProgressLog.h"
#include "SingleInstance.h"

#include <windows.h>

#include <string>

namespace {

// Long enough for a running program to finish coming up or going down.
constexpr DWORD kClaimLimitMs = 10000;

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    ProgressLog::UseOwnFile();
    DragProgress::ProgressArgs args;
    if (!DragProgress::ParseProgressArgs(DragProgress::CommandLineWords(GetCommandLineW()), args)) {
        ProgressLog::Write(ProgressLog::Error, "wWinMain",
                           std::wstring(L"bad command line, exit: ") + GetCommandLineW());
        return 2;
    }
    if (!args.language.empty()) {
        UIEx::UIStringLocale::SetLanguage(args.language);
    }
    const std::wstring key = DragProgress::InstanceKey(args.pipeName);
    DragProgress::InstanceClaim claim;
    switch (claim.ClaimOrHandOver(key, args, kClaimLimitMs)) {
    case DragProgress::InstanceClaim::Outcome::HandedOver:
        return 0;
    case DragProgress::InstanceClaim::Outcome::Failed:
        return 3;
    case DragProgress::InstanceClaim::Outcome::Owner:
        break;
    }
    // The channel outlives the app and its windows; the claim outlives the channel, so a
    // next owner registers only after this one has left the hub.
    DragProgress::ProgressChannel channel(args.pipeName);
    {
        DragProgress::ProgressApp app(key, args.pipeName, &channel);
        if (!app.Start(args)) {
            return 1;
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    ProgressLog::Write(ProgressLog::Info, "wWinMain", L"last window closed, exit");
    return 0;
}
