// The suite's host in miniature: loads BasicDrag.dll, runs one controller on this thread's
// message loop and exits when the loop ends.
//   host.exe <clientId> <isPad> [--stats]     e.g. host.exe 112 1 (tablet), host.exe 231 0 (phone)
// --stats: print what the process holds whenever asked (see HostStats.h).
#include "BasicDragController.h"
#include "HostStats.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

bool ParseInt(const wchar_t* text, int& value)
{
    if (text == nullptr || *text == L'\0') {
        return false;
    }
    wchar_t* end = nullptr;
    const long parsed = std::wcstol(text, &end, 10);
    if (end == nullptr || *end != L'\0') {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    int clientId = 0;
    int isPad = 0;
    const bool stats = argc == 4 && std::wcscmp(argv[3], L"--stats") == 0;
    if ((argc != 3 && !stats) || !ParseInt(argv[1], clientId) || !ParseInt(argv[2], isPad)) {
        std::fprintf(stderr, "usage: host.exe <clientId> <isPad> [--stats]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (stats && !HostStats::StartAnswering()) {
        std::fprintf(stderr, "host: cannot answer stats requests\n");
    }

    // Touch the message queue before anything can post WM_QUIT to this thread.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);

    auto* controller = new Ordo::Exp::BasicDragController(clientId, isPad);
    controller->Initialize();
    controller->Start();
    std::printf("host: controller %d (%s) started\n", clientId, isPad != 0 ? "tablet" : "phone");

    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    std::printf("host: message loop ended\n");
    controller->Stop();
    delete controller;
    std::printf("host: exit\n");
    return 0;
}
