#include "Options.h"

#include <cwchar>

namespace Emu {

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

bool ParseOptions(int argc, wchar_t** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--pad") {
            options.pad = true;
        } else if (arg == L"--phone") {
            options.pad = false;
        } else if (arg == L"--process-exit") {
            options.processExit = true;
        } else if (arg == L"--scenario" && hasValue) {
            options.scenario = Narrow(argv[++i]);
        } else if (arg == L"--pipe" && hasValue) {
            options.pipe = argv[++i];
        } else if (arg == L"--timeout-ms" && hasValue) {
            options.timeoutMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--quiet-ms" && hasValue) {
            options.quietMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (arg == L"--receive-dir" && hasValue) {
            options.receiveDir = argv[++i];
        } else if (arg == L"--release-status" && hasValue) {
            options.releaseStatus = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        } else if (arg == L"--expect-files" && hasValue) {
            options.expectFiles = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        } else if (arg == L"--expect-no-text") {
            options.expectText = false;
        } else {
            return false;
        }
    }
    if (options.scenario != "handshake" && options.scenario != "files" && options.scenario != "text") {
        return false;
    }
    return options.releaseStatus >= 0 && options.releaseStatus <= 3;
}

const char* Usage()
{
    return "usage: peer-emulator.exe --pad|--phone [--scenario handshake|files|text] [--pipe NAME]\n"
           "         [--timeout-ms N] [--quiet-ms N] [--receive-dir DIR] [--release-status 0-3]\n"
           "         [--expect-files N] [--expect-no-text] [--process-exit]\n"
           "  handshake  open the key-mouse channel, start sharing, end the basic mode\n"
           "  files      play a PC-to-peer file drag: pointer leaves (START), wait for the\n"
           "             announcement, answer the release, receive the files into DIR\n"
           "  text       play a PC-to-peer text drag: wait for the text, write it to DIR\\text.txt\n";
}

} // namespace Emu
