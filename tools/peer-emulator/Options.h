#pragma once
// Command line of the peer emulator.
#include <windows.h>

#include <cstdint>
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
    // The host runs already: open the channel at once instead of waiting for its start.
    bool hostRunning = false;
    // Print time stamps of the steps the latency benchmark measures.
    bool stamps = false;

    // Peer to PC: the drag's hash, the files the peer drags (every regular file of the
    // folder) or the text it drags (a UTF-8 file).
    int32_t hash = 4242;
    std::wstring sendDir;
    std::wstring textFile;
    // The release result the PC must answer the drag with: 1 asks for the files, 0 ends the
    // drag without a transfer, -1 nothing at all; unset: 0 for a text, 1 for files.
    static constexpr int kReleaseUnset = -2;
    int expectRelease = kReleaseUnset;
    // Pause after each part of a received file is taken (a slow peer, so that a transfer
    // can be watched and cancelled part way).
    DWORD receiveDelayMs = 0;
    // Delay before the files are sent (a drop into a folder must not wait for them).
    DWORD sendDelayMs = 0;
    // Pause after each progress step of the peer's send (about every 1 %): a slow peer, so
    // that a large transfer onto the PC shows its progress and can be cancelled part way.
    DWORD sendPaceMs = 0;
    // Play a drag with a foreign list end first (hash N-1), then the scenario's drag.
    bool foreignFirst = false;

    // Two peers (scenario mirror-drop): the emulator plays both hosts, both peers and the
    // suite's mirror window; --pad or --phone names the peer the drag starts on, sendDir
    // its files, receiveDir the other peer's folder.
    // How the drop ends: "success", "cancel", "no-space" or "exception" from the suite, or
    // "peer-cancel" or "peer-exception" from the source peer.
    std::string mirrorOutcome = "success";
    // How long the suite takes after moving the files before it answers.
    DWORD mirrorDelayMs = 0;
    // The list end also names files with path steps, a share, a drive and a stream.
    bool hostileNames = false;
    // Then a second drop the other way, which must succeed (both instances usable).
    bool andBack = false;
};

// Whether a scenario plays two peers at once.
bool IsTwoPeers(const std::string& scenario);

// Whether a scenario plays a drag from the peer onto the PC.
bool IsPeerToPc(const std::string& scenario);

bool ParseOptions(int argc, wchar_t** argv, Options& options);
const char* Usage();

} // namespace Emu
