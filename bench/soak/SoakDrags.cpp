/*
 * Plays the soak's drags, each one run of the peer emulator. Prepare must run first: it sets the
 * scratch paths, writes the source files, checks the drag thread and starts the drop target
 * window. Play turns a kind into emulator arguments and one of two paths. DragOntoHost waits until
 * the emulator's pointer is over the peer, then drags a file or text onto the host's drop window.
 * DropFromPeer waits for the host's drag to start, then carries it onto this program's target
 * window with a pointer glide and a button release. Either path succeeds only when the emulator
 * exits with 0.
 */
#include "SoakDrags.h"

#include "ChildProcess.h"
#include "DataObject.h"
#include "DragSource.h"
#include "DropWindowDrag.h"
#include "PortHolder.h"

#include <atomic>
#include <memory>

namespace Soak {

namespace {

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    // CREATE_ALWAYS overwrites files left by an earlier run. Success needs every byte written by
    // one WriteFile call.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// Gives the same bytes for a seed on every run and different bytes for each seed. Each byte is the
// top eight bits of the state after one multiply-and-add step.
std::string Pattern(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    uint32_t state = 2166136261u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Deletes files only, not subfolders. It clears their attributes first so read-only files go too,
// and leaves a missing folder alone.
void EmptyFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            const std::wstring path = folder + L"\\" + found.cFileName;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

std::string LastLines(const std::string& output)
{
    // Keeps only the last 1500 characters of an output for a failure report.
    return output.size() > 1500 ? output.substr(output.size() - 1500) : output;
}

} // namespace

const char* KindName(DragKind kind)
{
    switch (kind) {
    case DragKind::PcFiles: return "pc-files";
    case DragKind::PcText: return "pc-text";
    case DragKind::PeerFiles: return "peer-files";
    case DragKind::PeerText: return "peer-text";
    case DragKind::PeerCancel: return "peer-cancel";
    case DragKind::PeerRefused: return "peer-refused";
    case DragKind::PeerServerFails: return "peer-no-server";
    }
    // Reached only for a value outside the enum's named kinds.
    return "?";
}

bool SoakDrags::Prepare(const std::wstring& root)
{
    sourceDir = root + L"\\source";
    bigDir = root + L"\\big";
    receiveDir = root + L"\\peer";
    textFile = root + L"\\text.txt";
    sourceFile = sourceDir + L"\\soak photo.jpg";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(sourceDir.c_str(), nullptr);
    CreateDirectoryW(bigDir.c_str(), nullptr);
    CreateDirectoryW(receiveDir.c_str(), nullptr);
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    // A 300 by 220 rectangle centred on the primary screen. On a 1920 by 1080 screen it runs from
    // 810,430 to 1110,650.
    const RECT rect{cx / 2 - 150, cy / 2 - 110, cx / 2 + 150, cy / 2 + 110};
    // Writes 180001 and 3001 bytes in the source folder and 3 MiB (3u << 20, 3145728 bytes) in the
    // big folder, which only the cancel drag sends. The && chain stops at the first failure, so
    // the target window starts only when the files and the drag thread are ready.
    return WriteBytes(sourceFile, Pattern(180001, 1)) && WriteBytes(sourceDir + L"\\notes.txt", Pattern(3001, 2)) &&
           WriteBytes(bigDir + L"\\video.bin", Pattern(3u << 20, 3)) &&
           WriteBytes(textFile, "soak text \xe4\xbd\xa0\xe5\xa5\xbd\r\nsecond line") && dragThread.Ready() &&
           target.Start(rect);
}

std::wstring SoakDrags::EmulatorLine(bool pad, const std::wstring& args) const
{
    // pad picks --pad or --phone. Each run is told the host already runs and gets a 15000 ms
    // timeout and a 300 ms quiet time ahead of the scenario's own arguments.
    return L"\"" + E2e::ProgramFolder() + L"peer-emulator.exe\" " + (pad ? L"--pad" : L"--phone") +
           L" --host-running --timeout-ms 15000 --quiet-ms 300 " + args;
}

bool SoakDrags::Play(DragKind kind, bool pad, std::string& why)
{
    const std::wstring send = L" --send-dir \"" + sourceDir + L"\"";
    switch (kind) {
    case DragKind::PcFiles:
        return DragOntoHost(pad, L"--scenario files --expect-files 1 --receive-dir \"" + receiveDir + L"\"", false, why);
    case DragKind::PcText:
        return DragOntoHost(pad, L"--scenario text --receive-dir \"" + receiveDir + L"\"", true, why);
    case DragKind::PeerFiles:
        return DropFromPeer(pad, L"--scenario p2p-files" + send, why);
    case DragKind::PeerText:
        return DropFromPeer(pad, L"--scenario p2p-text --text-file \"" + textFile + L"\"", why);
    case DragKind::PeerCancel:
        return DropFromPeer(pad, L"--scenario p2p-cancel --send-dir \"" + bigDir + L"\"", why);
    case DragKind::PeerRefused:
        return DropFromPeer(pad, L"--scenario p2p-hostile-names" + send, why);
    case DragKind::PeerServerFails: {
        // Another program listens on the engine's port, on the address the hosts were given.
        const E2e::PortHolder port("127.0.0.1", 48331);
        if (!port.Held()) {
            why = "cannot hold the engine's port: " + port.Why();
            return false;
        }
        return DropFromPeer(pad, L"--scenario p2p-server-fails" + send, why);
    }
    }
    return false;
}

bool SoakDrags::DragOntoHost(bool pad, const std::wstring& args, bool text, std::string& why)
{
    // Clears files left by earlier drags out of the receive folder before this drag.
    EmptyFolder(receiveDir);
    E2e::ChildProcess emulator;
    if (!emulator.Start(EmulatorLine(pad, args))) {
        why = "the emulator did not start";
        return false;
    }
    // The drag starts only once the emulator reports its pointer on the peer. Otherwise the
    // emulator is killed.
    if (!E2e::PollUntil([&] { return emulator.Says("pointer is on the peer"); }, 15000)) {
        why = "the pointer never went over:\n" + LastLines(emulator.Output());
        emulator.Kill();
        return false;
    }
    const std::wstring file = sourceFile;
    // The data object is built on the drag thread from a copy of the path. The lambda captures
    // text and file only, not this object.
    const DropWindowDragResult outcome = DragOntoDropWindow(
        dragThread,
        [text, file] {
            return text ? Fixture::CreateTextDataObject(L"soak text from the PC") : Fixture::CreateFileDataObject({file});
        },
        [](HWND window) { Fixture::GlideCursor(Fixture::CenterOf(window), 12, [] { Sleep(25); }); },
        pad ? L"DragDropWindow" : L"DragDropWindowPhone");
    // Any outcome but Ended kills the emulator and passes on the outcome's reason.
    if (outcome.outcome != DropWindowDrag::Ended) {
        why = outcome.why;
        emulator.Kill();
        return false;
    }
    const DWORD code = emulator.Wait(30000);
    if (code != 0) {
        why = "emulator exit " + std::to_string(code) + ":\n" + LastLines(emulator.Output());
        return false;
    }
    return true;
}

bool SoakDrags::DropFromPeer(bool pad, const std::wstring& args, std::string& why)
{
    // The target's record is reset so it holds only this drag's drop.
    target.ResetRecord();
    E2e::ChildProcess emulator;
    if (!emulator.Start(EmulatorLine(pad, args))) {
        why = "the emulator did not start";
        return false;
    }
    // The host runs its drag loop right after the peer's list start (or text) arrives.
    if (E2e::PollUntil([&] { return emulator.Says("with its shadow"); }, 15000)) {
        Sleep(800);
        Fixture::GlideCursor(target.Center(), 12, [] { Sleep(30); });
        Sleep(300);
        mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    }
    const DWORD code = emulator.Wait(40000);
    // Lets the button go if it is still held, including when the glide never ran, so the next drag
    // starts with the button up.
    Fixture::ReleaseLeftIfHeld();
    if (code != 0) {
        why = "emulator exit " + std::to_string(code) + ":\n" + LastLines(emulator.Output());
        return false;
    }
    return true;
}

} // namespace Soak
