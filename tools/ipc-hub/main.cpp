// ipc-hub [pipe name] [--quit-event NAME]
// Runs the suite's message hub on the pipe until the process is killed, Ctrl+C is
// pressed, or the named event is set. Prints one line per connection and dropped frame.
#include "IpcHub.h"
#include "platform/Scoped.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Set before the console handler is registered, because the handler reads it on the thread the
// system creates for console control events.
HANDLE g_ctrlEvent = nullptr;

// Converts to UTF-8 in two calls: the first asks for the byte count, the second fills a string of
// that size; a count of zero or less yields an empty string.
std::string Narrow(const std::wstring& w)
{
    if (w.empty()) {
        return {};
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    }
    return out;
}

void PrintLine(const std::string& line)
{
    // Flushed after each line so a reader of this output sees each connection or dropped frame as
    // it happens.
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const char* EventWord(IpcHub::Event e)
{
    switch (e) {
    case IpcHub::Event::Connected: return "connected";
    case IpcHub::Event::Disconnected: return "disconnected";
    case IpcHub::Event::Registered: return "registered";
    case IpcHub::Event::PostDropped: return "dropped post";
    case IpcHub::Event::NoTarget: return "no target";
    case IpcHub::Event::TargetGone: return "target gone";
    case IpcHub::Event::BadFrame: return "bad frame";
    case IpcHub::Event::ReplyDropped: return "dropped reply";
    case IpcHub::Event::Refused: return "refused";
    }
    // Reached only for a value outside the listed cases.
    return "?";
}

BOOL WINAPI OnCtrl(DWORD)
{
    SetEvent(g_ctrlEvent);
    // Returning TRUE keeps the default handler, which would end the process, from running; the
    // main thread wakes from its wait instead.
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring pipe = L"\\\\.\\Pipe\\iTabrixAssistant";
    std::wstring quitName;
    // Any argument that is not an option sets the pipe name, and the last such argument wins.
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--quit-event" && i + 1 < argc) {
            quitName = argv[++i];
        } else if (a == L"--help" || a == L"-h") {
            PrintLine("usage: ipc-hub [pipe name] [--quit-event NAME]");
            return 0;
        } else {
            pipe = a;
        }
    }

    // Both events are manual-reset, so once set they stay signalled; creating the named one opens
    // it if it already exists.
    UniqueHandle ctrl(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle quit;
    if (!quitName.empty()) {
        quit.Reset(CreateEventW(nullptr, TRUE, FALSE, quitName.c_str()));
        if (!quit) {
            PrintLine("ipc-hub: cannot create event " + Narrow(quitName));
            return 2;
        }
    }
    g_ctrlEvent = ctrl.Get();
    SetConsoleCtrlHandler(OnCtrl, TRUE);

    IpcHub hub(pipe, [](IpcHub::Event e, const std::wstring& detail) {
        PrintLine(std::string("ipc-hub: ") + EventWord(e) + " " + Narrow(detail));
    });
    if (!hub.Start()) {
        PrintLine("ipc-hub: cannot listen on " + Narrow(pipe));
        return 1;
    }
    PrintLine("ipc-hub ready on " + Narrow(pipe));

    HANDLE waits[2] = {ctrl.Get(), quit.Get()};
    // With no quit event only the first handle is waited on, so the null second slot is never
    // passed.
    WaitForMultipleObjects(quit ? 2 : 1, waits, FALSE, INFINITE);
    hub.Stop();
    PrintLine("ipc-hub stopped");
    return 0;
}
