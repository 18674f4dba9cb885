// bench_latency [drags]: PC-to-peer file drags in a row (default 200, after two warm-up
// drags not counted) through the hub (in this process), a tablet host (host.exe, one
// process for the whole run) and one run of the peer emulator per drag. Prints the
// percentiles of two latencies, each with its stages, and a summary line for each:
//  - the drag entering the drop window to the file notification at the peer;
//  - the peer's release (with check) to the first data record of the file through the
//    peer's engine.
// Moments inside the host come from its log lines (to the millisecond), the others from the
// emulator's stamps and this process.
#include "ChildProcess.h"
#include "LatencyDrag.h"
#include "Percentiles.h"
#include "suite/ipc/IpcHub.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kPipe[] = L"\\\\.\\Pipe\\iTabrixAssistant";
constexpr int kWarmUp = 2;
// Two data records of the engine's largest size: the peer's engine reports the first one
// (checked whole, so the earliest any byte is handed on) but not a file's last record
// before the file is complete.
constexpr size_t kFileSize = 2 * 1024 * 1024;

struct Stage {
    const char* name;
    std::function<double(const Latency::DragTimes&)> millis;
};

double Span(int64_t from, int64_t to)
{
    return static_cast<double>(to - from) / 1000.0;
}

void PrintRow(const char* name, const Latency::Percentiles& p)
{
    std::printf("%-52s %8.2f %8.2f %8.2f %8.2f\n", name, p.p50, p.p90, p.p99, p.max);
}

Latency::Percentiles Of(const std::vector<Latency::DragTimes>& drags, const Stage& stage)
{
    std::vector<double> values;
    for (const Latency::DragTimes& times : drags) {
        values.push_back(stage.millis(times));
    }
    return Latency::Summarise(values);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    int total = 200;
    if (argc > 1) {
        total = std::max(1, _wtoi(argv[1]));
    }
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);

    IpcHub hub(kPipe);
    if (!hub.Start()) {
        std::printf("latency: cannot start the hub (another one on the pipe?)\n");
        return 1;
    }
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    Latency::LatencyDrag drag;
    if (!drag.Prepare(std::wstring(temp) + L"bd-latency-" + std::to_wstring(GetCurrentProcessId()), kFileSize)) {
        std::printf("latency: cannot prepare the file or the drag thread\n");
        return 1;
    }
    E2e::ChildProcess tablet;
    if (!tablet.Start(L"\"" + E2e::ProgramFolder() + L"host.exe\" 112 1")) {
        std::printf("latency: cannot start the tablet host\n");
        return 1;
    }
    Sleep(1500);

    std::printf("latency: %d drags of one %zu KiB file onto the tablet host, %d warm-up drags first\n", total,
                kFileSize / 1024, kWarmUp);
    std::vector<Latency::DragTimes> drags;
    int failures = 0;
    const ULONGLONG started = GetTickCount64();
    for (int i = 0; i < total + kWarmUp; ++i) {
        Latency::DragTimes times;
        std::string why;
        if (!drag.Play(times, why)) {
            ++failures;
            std::printf("latency: drag %d failed: %s\n", i + 1, why.c_str());
        } else if (i >= kWarmUp) {
            drags.push_back(times);
        }
        if ((i + 1) % 50 == 0) {
            std::printf("latency: %d drags, %d failed, %.1f s\n", i + 1, failures, (GetTickCount64() - started) / 1000.0);
        }
        if (WaitForSingleObject(tablet.Handle(), 0) == WAIT_OBJECT_0) {
            std::printf("latency: the host ended after drag %d:\n%s\n", i + 1, tablet.Output().c_str());
            return 1;
        }
    }
    if (drags.empty()) {
        std::printf("latency: no drag measured\n");
        return 1;
    }

    using T = Latency::DragTimes;
    const Stage enter{"drag enters drop window -> file notify at peer",
                      [](const T& t) { return Span(t.enter, t.listStart); }};
    const Stage enterStages[] = {
        {"  enter -> the module's DragEnter reads the files", [](const T& t) { return Span(t.enter, t.moduleEnter); }},
        {"  the module reads the files -> notify at peer", [](const T& t) { return Span(t.moduleEnter, t.listStart); }},
        // The module sends the notification from inside DragEnter, so its answer comes after.
        {"  (after) file notify -> DragEnter's answer at source", [](const T& t) { return Span(t.listStart, t.answered); }},
    };
    const Stage letGo{"the module takes it -> the source drops",
                      [](const T& t) { return Span(t.moduleRelease, t.sourceDrop); }};
    const Stage release{"release -> first bytes at peer", [](const T& t) { return Span(t.release, t.firstBytes); }};
    const Stage releaseStages[] = {
        {"  release -> names notify at peer", [](const T& t) { return Span(t.release, t.names); }},
        {"    release -> the module takes it", [](const T& t) { return Span(t.release, t.moduleRelease); }},
        {"    the module takes it -> names at peer", [](const T& t) { return Span(t.moduleRelease, t.names); }},
        // The module lets the button go; the drag source's loop must see that before the drop.
        {"      the module takes it -> the source drops", letGo.millis},
        {"      the source drops -> names at peer", [](const T& t) { return Span(t.sourceDrop, t.names); }},
        {"  names -> list end at peer", [](const T& t) { return Span(t.names, t.listEnd); }},
        {"    names -> the engine listens", [](const T& t) { return Span(t.names, t.endpointOpen); }},
        {"    the engine listens -> list end at peer", [](const T& t) { return Span(t.endpointOpen, t.listEnd); }},
        {"  list end -> peer connects (peer's own turn)", [](const T& t) { return Span(t.listEnd, t.connect); }},
        {"  connect -> handshake done (engine start)", [](const T& t) { return Span(t.connect, t.authenticated); }},
        {"  handshake done -> first record in (1 MiB)", [](const T& t) { return Span(t.authenticated, t.firstBytes); }},
    };
    std::printf("\nlatency: %zu drags measured, %d failed, %.1f s in all; the machine is shared, figures as measured\n",
                drags.size(), failures, (GetTickCount64() - started) / 1000.0);
    std::printf("%-52s %8s %8s %8s %8s\n", "ms", "p50", "p90", "p99", "max");
    const Latency::Percentiles enterP = Of(drags, enter);
    PrintRow(enter.name, enterP);
    for (const Stage& stage : enterStages) {
        PrintRow(stage.name, Of(drags, stage));
    }
    const Latency::Percentiles releaseP = Of(drags, release);
    PrintRow(release.name, releaseP);
    for (const Stage& stage : releaseStages) {
        PrintRow(stage.name, Of(drags, stage));
    }
    // How the drag source's loop learnt that the button was up: its button-up message, or
    // only its timer's look at the physical button (it lost its mouse capture).
    std::vector<Latency::DragTimes> byMessage;
    std::vector<Latency::DragTimes> byTimer;
    for (const Latency::DragTimes& t : drags) {
        (t.dropByMessage ? byMessage : byTimer).push_back(t);
    }
    std::printf("\nthe drag source saw the button go up: through its loop's message in %zu drags, only on its timer in %zu\n",
                byMessage.size(), byTimer.size());
    if (!byMessage.empty()) {
        PrintRow("  module takes it -> source drops (message)", Of(byMessage, letGo));
    }
    if (!byTimer.empty()) {
        PrintRow("  module takes it -> source drops (timer)", Of(byTimer, letGo));
    }
    std::printf("\nsummary|drag entering the drop window to the file notification at the peer, p99|%.1f ms|<= 20 ms|%s\n",
                enterP.p99, enterP.p99 <= 20.0 ? "met" : "NOT met");
    std::printf("summary|release to the first byte at the peer, p99|%.1f ms|<= 50 ms|%s\n", releaseP.p99,
                releaseP.p99 <= 50.0 ? "met" : "NOT met");
    return failures == 0 ? 0 : 1;
}
