#include "LatencyDrag.h"

#include "ChildProcess.h"
#include "DataObject.h"
#include "DragSource.h"
#include "DropWindowDrag.h"
#include "Stamps.h"
#include "messages/MessageIds.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

namespace Latency {

namespace {

constexpr wchar_t kFileName[] = L"latency sample.bin";

// Armed once the pointer is about to enter: the first feedback taking a copy after that
// is the answer of the module's DragEnter.
std::atomic<bool> feedbackArmed{false};
std::atomic<int64_t> firstAnswer{0};

std::atomic<int64_t> dropDecided{0};
std::atomic<bool> dropByMessage{false};

void OnDrop(bool loopSawButtonUp)
{
    if (dropDecided == 0) {
        dropByMessage = loopSawButtonUp;
        dropDecided = Emu::NowMicros();
    }
}

void OnFeedback(DWORD effect)
{
    if (feedbackArmed && (effect & DROPEFFECT_COPY) != 0 && firstAnswer == 0) {
        firstAnswer = Emu::NowMicros();
    }
}

std::string LastLines(const std::string& output)
{
    return output.size() > 1500 ? output.substr(output.size() - 1500) : output;
}

// Glides onto the window's centre as the fixtures do, stamping the moment just before the
// first move that lands inside the window.
int64_t GlideIn(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    const POINT to = Fixture::CenterOf(window);
    POINT from{};
    GetCursorPos(&from);
    constexpr int kSteps = 12;
    int64_t entered = 0;
    for (int i = 1; i <= kSteps; ++i) {
        const POINT step{from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps};
        if (entered == 0 && PtInRect(&rect, step)) {
            entered = Emu::NowMicros();
            feedbackArmed = true;
        }
        Fixture::MoveTo(step);
        Sleep(25);
    }
    return entered;
}

} // namespace

bool LatencyDrag::Prepare(const std::wstring& root, size_t fileSize)
{
    const std::wstring sourceDir = root + L"\\source";
    receiveDir = root + L"\\peer";
    sourceFile = sourceDir + L"\\" + kFileName;
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(sourceDir.c_str(), nullptr);
    CreateDirectoryW(receiveDir.c_str(), nullptr);
    HANDLE file = CreateFileW(sourceFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::string bytes(fileSize, '\x5a');
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    Fixture::SetFeedbackObserver(OnFeedback);
    Fixture::SetDropObserver(OnDrop);
    return ok && written == bytes.size() && dragThread.Ready();
}

bool LatencyDrag::Play(DragTimes& times, std::string& why)
{
    // The peer refuses a name it holds already.
    DeleteFileW((receiveDir + L"\\" + kFileName).c_str());
    E2e::ChildProcess emulator;
    const std::wstring line = L"\"" + E2e::ProgramFolder() +
                              L"peer-emulator.exe\" --pad --host-running --stamps --timeout-ms 15000 --quiet-ms 300"
                              L" --scenario files --expect-files 1 --receive-dir \"" +
                              receiveDir + L"\"";
    if (!emulator.Start(line)) {
        why = "the emulator did not start";
        return false;
    }
    if (!E2e::PollUntil([&] { return emulator.Says("pointer is on the peer"); }, 15000)) {
        why = "the pointer never went over:\n" + LastLines(emulator.Output());
        emulator.Kill();
        return false;
    }
    feedbackArmed = false;
    firstAnswer = 0;
    dropDecided = 0;
    hostLog.Mark();
    const std::wstring path = sourceFile;
    const Soak::DropWindowDragResult outcome = Soak::DragOntoDropWindow(
        dragThread, [path] { return Fixture::CreateFileDataObject({path}); },
        [&times](HWND window) { times.enter = GlideIn(window); }, L"DragDropWindow");
    if (outcome.outcome != Soak::DropWindowDrag::Ended) {
        why = outcome.why;
        emulator.Kill();
        return false;
    }
    const DWORD code = emulator.Wait(30000);
    if (code != 0) {
        why = "emulator exit " + std::to_string(code) + ":\n" + LastLines(emulator.Output());
        return false;
    }
    feedbackArmed = false;
    times.answered = firstAnswer;
    times.sourceDrop = dropDecided;
    times.dropByMessage = dropByMessage;
    ReadStamps(emulator.Output(), times);
    ReadHostMoments(hostLog, times);
    if (times.enter == 0 || times.answered == 0 || times.listStart == 0 || times.release == 0 || times.names == 0 ||
        times.connect == 0 || times.authenticated == 0 || times.firstBytes == 0 || times.moduleEnter == 0 ||
        times.moduleRelease == 0 || times.endpointOpen == 0 || times.sourceDrop == 0) {
        why = "a moment is missing:\n" + LastLines(emulator.Output());
        return false;
    }
    return true;
}

void ReadHostMoments(const HostLog& log, DragTimes& times)
{
    // The first of each after the moment it follows; a line of the drag before is not read.
    auto firstAfter = [&log](const char* text, int64_t after) -> int64_t {
        for (int64_t at : log.Since(text)) {
            // The log truncates to the millisecond, so a moment can read up to 1 ms early.
            if (at + 1000 >= after) return at;
        }
        return 0;
    };
    times.moduleEnter = firstAfter("DRAGDROP - cfFormat is not text", times.enter);
    times.moduleRelease = firstAfter("DRAGDROP - OnDragReleasedReceived data", times.release);
    times.endpointOpen = firstAfter("endpoint open, port", times.moduleRelease);
}

void ReadStamps(const std::string& output, DragTimes& times)
{
    char notify[32];
    std::snprintf(notify, sizeof(notify), "recv 0x%08X", static_cast<unsigned>(Msg::MSG_FILE_NOTIFY_PAD));
    // The prints of two threads interleave (a reply can be printed before the stamp of the
    // message it answers), so the notifications are placed by their times, not their order.
    std::vector<int64_t> notifies;
    std::istringstream in(output);
    std::string line;
    const std::string prefix = "emulator: stamp ";
    while (std::getline(in, line)) {
        // A stamp can land in the middle of a line the other thread prints in pieces.
        const size_t from = line.find(prefix);
        if (from == std::string::npos) {
            continue;
        }
        line.erase(0, from);
        const size_t last = line.find_last_of(' ');
        const std::string what = line.substr(prefix.size(), last - prefix.size());
        const int64_t at = std::strtoll(line.c_str() + last + 1, nullptr, 10);
        int64_t* slot = nullptr;
        if (what == notify) {
            notifies.push_back(at);
        } else if (what == "release") {
            slot = &times.release;
        } else if (what == "connect") {
            slot = &times.connect;
        } else if (what == "authenticated") {
            slot = &times.authenticated;
        } else if (what == "first-bytes") {
            slot = &times.firstBytes;
        }
        if (slot != nullptr && *slot == 0) {
            *slot = at;
        }
    }
    std::sort(notifies.begin(), notifies.end());
    for (int64_t at : notifies) {
        if (times.listStart == 0) {
            times.listStart = at;
        } else if (at >= times.release && (times.connect == 0 || at <= times.connect)) {
            if (times.names == 0) {
                times.names = at;
            }
            times.listEnd = at;
        }
    }
}

} // namespace Latency
