#pragma once
// Command line of the peer emulator.
#include <windows.h>

#include <string>

namespace Emu {

struct Options {
    bool pad = true;
    std::string scenario = "handshake";
    std::wstring pipe = L"\\\\.\\Pipe\\iTabrixAssistant";
    DWORD timeoutMs = 15000;
    // Folder the received files (or the received text, as text.txt) are written to.
    std::wstring receiveDir;
    // Status of the release answer (0 no check, 1 with check, 2 busy, 3 session ready).
    int releaseStatus = 1;
    // Files the peer should receive; -1: at least one. 0: the module must send nothing.
    int expectFiles = -1;
    // Text scenario: false when the module must announce nothing.
    bool expectText = true;
    // How long to listen for a message that must not come.
    DWORD quietMs = 2500;
    // Leave the service up at the end (no basic exit) and ask the host process to exit.
    bool processExit = false;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options);
const char* Usage();

} // namespace Emu
