/*
 * Parses the emulator's wide-character command line into an Options value, then checks that the
 * chosen settings fit together before any scenario runs. The loop only assigns fields, so every
 * flag not given keeps the default from the struct. The checks after the loop reject an unknown
 * scenario or mirror outcome, a two-peer scenario without both folders, p2p-text without a text
 * file, any other p2p scenario without a send folder, and release numbers out of range. IsPeerToPc
 * and IsTwoPeers are used by those checks and are also exported for callers. Usage returns the
 * help text that describes the same flags.
 */
#include "Options.h"

#include <cwchar>

namespace Emu {

namespace {

// Each wide character is cut to a single char, so the result matches the ASCII tables below only
// when the argument itself is ASCII.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// The scenario check after the parse loop compares options.scenario against each entry here, so a
// new scenario must be added to this list or ParseOptions rejects it.
const char* const kScenarios[] = {
    "handshake", "files", "text",
    "p2p-text", "p2p-files", "p2p-foreign-hash", "p2p-no-space", "p2p-hostile-names", "p2p-cancel", "p2p-silent",
    "p2p-server-fails",
    "mirror-drop", "mirror-drag", "transit",
};

// The accepted values of --mirror-outcome. This list is checked for every scenario, including
// those that never use the outcome, so the default "success" must stay in it.
const char* const kMirrorOutcomes[] = {"success", "cancel", "no-space", "exception", "peer-cancel", "peer-exception"};

} // namespace

// rfind starting at position 0 can only match at index 0, so this is a prefix test: "p2p-files"
// gives true and "mirror-drop" gives false.
bool IsPeerToPc(const std::string& scenario)
{
    return scenario.rfind("p2p-", 0) == 0;
}

bool IsTwoPeers(const std::string& scenario)
{
    // This must stay in step with the two-peer names in kScenarios; the folder check in
    // ParseOptions relies on it.
    return scenario == "mirror-drop" || scenario == "mirror-drag" || scenario == "transit";
}

// Flags are read from left to right, and a later flag overwrites an earlier one, so "--pad
// --phone" leaves pad false. Any unknown flag, or a flag that needs a value but has none, makes
// the whole parse return false. The fields the loop already set stay in the caller's Options.
bool ParseOptions(int argc, wchar_t** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        // hasValue keeps argv[++i] inside argv. When a value flag is the last argument, none of
        // its branches match, and the else branch rejects the command line.
        const bool hasValue = i + 1 < argc;
        if (arg == L"--pad") {
            options.pad = true;
        } else if (arg == L"--phone") {
            options.pad = false;
        } else if (arg == L"--process-exit") {
            options.processExit = true;
        } else if (arg == L"--host-running") {
            options.hostRunning = true;
        } else if (arg == L"--stamps") {
            options.stamps = true;
        } else if (arg == L"--scenario" && hasValue) {
            options.scenario = Narrow(argv[++i]);
        } else if (arg == L"--pipe" && hasValue) {
            options.pipe = argv[++i];
        } else if (arg == L"--timeout-ms" && hasValue) {
            // The end pointer is ignored, so text that is not a number parses as 0 without any
            // error: "--timeout-ms abc" gives a timeout of 0.
            options.timeoutMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--quiet-ms" && hasValue) {
            options.quietMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--receive-dir" && hasValue) {
            options.receiveDir = argv[++i];
        } else if (arg == L"--release-status" && hasValue) {
            // The range of this value is checked only at the end of ParseOptions, which accepts 0
            // to 3.
            options.releaseStatus = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        } else if (arg == L"--expect-files" && hasValue) {
            options.expectFiles = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        } else if (arg == L"--expect-no-text") {
            options.expectText = false;
        } else if (arg == L"--hash" && hasValue) {
            // The hash is taken as given, with no range check; a negative hash is accepted.
            options.hash = static_cast<int32_t>(std::wcstol(argv[++i], nullptr, 10));
        } else if (arg == L"--send-dir" && hasValue) {
            options.sendDir = argv[++i];
        } else if (arg == L"--text-file" && hasValue) {
            options.textFile = argv[++i];
        } else if (arg == L"--expect-release" && hasValue) {
            options.expectRelease = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        } else if (arg == L"--foreign-first") {
            options.foreignFirst = true;
        } else if (arg == L"--receive-delay-ms" && hasValue) {
            options.receiveDelayMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--send-delay-ms" && hasValue) {
            options.sendDelayMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--mirror-outcome" && hasValue) {
            options.mirrorOutcome = Narrow(argv[++i]);
        } else if (arg == L"--mirror-delay-ms" && hasValue) {
            options.mirrorDelayMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--hostile-names") {
            options.hostileNames = true;
        } else if (arg == L"--and-back") {
            // --and-back only sets the flag here; no check ties it to a two-peer scenario.
            options.andBack = true;
        } else if (arg == L"--send-pace-ms" && hasValue) {
            options.sendPaceMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else {
            return false;
        }
    }
    // The scenario must equal one entry of kScenarios exactly; the comparison is case-sensitive.
    bool known = false;
    for (const char* scenario : kScenarios) {
        known = known || options.scenario == scenario;
    }
    // kReleaseUnset (-2) passes this check, so leaving out --expect-release is allowed. The
    // accepted values are -2, -1, 0 and 1.
    if (!known || options.expectRelease < Options::kReleaseUnset || options.expectRelease > 1) {
        return false;
    }
    bool outcome = false;
    for (const char* name : kMirrorOutcomes) {
        outcome = outcome || options.mirrorOutcome == name;
    }
    // mirror-drop, mirror-drag and transit need both --send-dir and --receive-dir. Either folder
    // alone fails here.
    if (!outcome || (IsTwoPeers(options.scenario) && (options.sendDir.empty() || options.receiveDir.empty()))) {
        return false;
    }
    // p2p-text takes its text from --text-file, so it is the one p2p scenario that needs no send
    // folder.
    if (options.scenario == "p2p-text" && options.textFile.empty()) {
        return false;
    }
    // Every other p2p scenario drags the files of --send-dir, so the send folder must be given.
    if (IsPeerToPc(options.scenario) && options.scenario != "p2p-text" && options.sendDir.empty()) {
        return false;
    }
    // The last check covers the release status, which must be 0 to 3, matching the four statuses
    // listed in Options.
    return options.releaseStatus >= 0 && options.releaseStatus <= 3;
}

// Returns a pointer to a static string literal that the caller does not free. The text should be
// kept in step with the flags ParseOptions accepts.
const char* Usage()
{
    return "usage: peer-emulator.exe --pad|--phone [--scenario handshake|files|text] [--pipe NAME]\n"
           "         [--timeout-ms N] [--quiet-ms N] [--receive-dir DIR] [--release-status 0-3]\n"
           "         [--expect-files N] [--expect-no-text] [--process-exit] [--receive-delay-ms N]\n"
           "         [--host-running] (open the channel at once: the host started long before)\n"
           "         [--stamps] (print the moment of each measured step, for the latency benchmark)\n"
           "  handshake  open the key-mouse channel, start sharing, end the basic mode\n"
           "  files      play a PC-to-peer file drag: pointer leaves (START), wait for the\n"
           "             announcement, answer the release, receive the files into DIR\n"
           "  text       play a PC-to-peer text drag: wait for the text, write it to DIR\\text.txt\n"
           "peer to PC: peer-emulator.exe --pad|--phone --scenario p2p-... (--send-dir DIR | --text-file FILE)\n"
           "         [--hash N] [--expect-release 1|0|-1] [--send-delay-ms N] [--foreign-first]\n"
           "  every p2p scenario announces a drag coming onto the PC (file notification type 5)\n"
           "  with the hash N, then the list start of the files of DIR (or the text) with a shadow\n"
           "  image, and waits for the PC's release result (--expect-release: 1 the files are\n"
           "  asked for, 0 the drag ends without a transfer, -1 no answer at all)\n"
           "  p2p-text          drag the UTF-8 text of FILE\n"
           "  p2p-files         answer the release with the list end (names, total, block size)\n"
           "                    and send the files through the transfer engine\n"
           "  p2p-foreign-hash  answer with a list end of another hash; nothing may be started\n"
           "  p2p-no-space      announce a total larger than any disk; the PC must refuse it\n"
           "  p2p-hostile-names announce names with path steps and device names; the PC must\n"
           "                    refuse the list and report an exception\n"
           "  p2p-cancel        cancel from the peer while the files are being sent\n"
           "  p2p-silent        say nothing after the release; the PC must give up and cancel\n"
           "  p2p-server-fails  answer the release with the list end while the PC's transfer\n"
           "                    port is taken; the PC must report an exception and start nothing\n"
           "  --foreign-first   play a drag the PC must give up (foreign list end) before it\n"
           "  --send-pace-ms N  pause N ms after each step (about 1 %) of the peer's send; a\n"
           "                    paced send stops when the PC cancels\n"
           "two peers: peer-emulator.exe --pad|--phone --scenario mirror-drop|mirror-drag|transit --send-dir DIR --receive-dir DIR\n"
           "         [--mirror-outcome success|cancel|no-space|exception|peer-cancel|peer-exception]\n"
           "         [--mirror-delay-ms N]\n"
           "         [--hostile-names] [--and-back]\n"
           "  plays both hosts (run host.exe 112 1 and host.exe 231 0), both peers and the suite's\n"
           "  mirror window (class drag_drop_window, title DragDropWindow): the peer named first\n"
           "  drags the files of --send-dir onto the PC and the user drops them on the mirror\n"
           "  window; the suite moves them to the other peer's --receive-dir and answers the drop\n"
           "  with the outcome (peer-...: the source peer ends the transfer); --and-back then drops the same files the other way (into\n"
           "  --receive-dir\\back)\n"
           "  mirror-drag: the user drags, in the mirror window, the files of --send-dir (which\n"
           "  live on the other peer) onto the screen of the peer named first; the suite moves\n"
           "  them into --receive-dir; --and-back then drops them from that peer on the mirror window\n"
           "  transit: the peer named first (over the bus) drags the files of --send-dir onto the\n"
           "  PC and the user carries the drag on over the other instance's drop window to the\n"
           "  other peer, which answers with the outcome (success, peer-cancel, peer-exception,\n"
           "  no-space); the instances only relay, the peers move no file through the PC\n"
           "Start the hub and the hosts in any order: an emulator that missed a host's start\n"
           "message asks the host with the channel open instead.\n";
}

} // namespace Emu
