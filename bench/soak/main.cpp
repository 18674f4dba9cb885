// bench_soak [drags] [--every N] [--text]: drags in a row through the hub (in this process),
// a tablet host and a phone host (host.exe, each one process for the whole run) and one run
// of the peer emulator per drag, alternating PC to peer and peer to PC, files (and text with
// --text), tablet and phone, with a peer's cancel every 10th and a refusal every 25th drag,
// and at drags 34 and 38 of every hundred (one on each host), a drop from the peer while
// another program holds the engine's port: the host's transfer server cannot open, which
// it reports to the peer and to the user (the progress program, started after the publisher
// check). That outcome is the expected one, not a failure. The first
// two land inside the first hundred, so what a host pays once for its first failed
// transfer is in the warm-up and a cost per failure would show in the change.
// Every N drags (default 100) it samples both hosts and prints a table; at the end, the
// change of each host from the first sample after the warm-up (drag N) to the last.
#include "ChildProcess.h"
#include "HostSample.h"
#include "SoakDrags.h"
#include "suite/ipc/IpcHub.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kPipe[] = L"\\\\.\\Pipe\\iTabrixAssistant";

struct Row {
    int drags;
    Soak::HostSample tablet;
    Soak::HostSample phone;
};

void PrintHeader()
{
    std::printf("%6s %-6s %8s %6s %6s %8s %8s %12s\n", "drags", "host", "handles", "gdi", "user", "windows", "threads",
                "private KiB");
}

void PrintSample(int drags, const char* host, const Soak::HostSample& s)
{
    if (!s.ok) {
        std::printf("%6d %-6s (no answer)\n", drags, host);
        return;
    }
    std::printf("%6d %-6s %8lu %6lu %6lu %8lu %8lu %12llu\n", drags, host, s.handles, s.gdiObjects, s.userObjects,
                s.windows, s.threads, static_cast<unsigned long long>(s.privateBytes / 1024));
}

void PrintChange(const char* host, const Soak::HostSample& from, const Soak::HostSample& to)
{
    std::printf("%-6s handles %+ld, gdi %+ld, user %+ld, windows %+ld, threads %+ld, private %+lld KiB\n", host,
                static_cast<long>(to.handles) - static_cast<long>(from.handles),
                static_cast<long>(to.gdiObjects) - static_cast<long>(from.gdiObjects),
                static_cast<long>(to.userObjects) - static_cast<long>(from.userObjects),
                static_cast<long>(to.windows) - static_cast<long>(from.windows),
                static_cast<long>(to.threads) - static_cast<long>(from.threads),
                (static_cast<long long>(to.privateBytes) - static_cast<long long>(from.privateBytes)) / 1024);
}

// A host that has just run a drag is still winding down its threads (and their stacks) for a
// moment: sampled once it is back to the threads it started with (at most ten seconds), hosts
// are compared settled, not by which one ran the last drag.
Soak::HostSample SettledSample(const E2e::ChildProcess& host, DWORD baseThreads)
{
    Soak::HostSample s = Soak::SampleHost(host);
    for (int i = 0; i < 40 && s.ok && baseThreads != 0 && s.threads > baseThreads; ++i) {
        Sleep(250);
        s = Soak::SampleHost(host);
    }
    return s;
}

Soak::DragKind KindOf(int drag, bool withText)
{
    if (drag % 100 == 33 || drag % 100 == 37) {
        return Soak::DragKind::PeerServerFails;
    }
    if (drag % 25 == 24) {
        return Soak::DragKind::PeerRefused;
    }
    if (drag % 10 == 9) {
        return Soak::DragKind::PeerCancel;
    }
    // With both instances up, a text drag is announced as one the mirror window relays
    // (the other instance's drop window exists), so the other instance relays its release
    // to a peer of the other kind, which the single-peer emulator counts as a failure:
    // text drags run only with --text.
    static const Soak::DragKind cycle[] = {Soak::DragKind::PcFiles, Soak::DragKind::PeerFiles, Soak::DragKind::PcText,
                                           Soak::DragKind::PeerText};
    return cycle[withText ? drag % 4 : drag % 2];
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    int total = 1000;
    int every = 100;
    bool withText = false;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--text") == 0) {
            withText = true;
        } else if (std::wcscmp(argv[i], L"--every") == 0 && i + 1 < argc) {
            every = std::max(1, _wtoi(argv[++i]));
        } else {
            total = std::max(1, _wtoi(argv[i]));
        }
    }
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);

    IpcHub hub(kPipe);
    if (!hub.Start()) {
        std::printf("soak: cannot start the hub (another one on the pipe?)\n");
        return 1;
    }
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    Soak::SoakDrags drags;
    if (!drags.Prepare(std::wstring(temp) + L"bd-soak-" + std::to_wstring(GetCurrentProcessId()))) {
        std::printf("soak: cannot prepare the files or the drop window\n");
        return 1;
    }

    const std::wstring folder = E2e::ProgramFolder();
    E2e::ChildProcess tablet;
    E2e::ChildProcess phone;
    E2e::ChildProcess greeter;
    // A phone host asks the host side for a heartbeat at start: someone must answer it (and
    // leave the host running, which the handshake scenario would end).
    if (!tablet.Start(L"\"" + folder + L"host.exe\" 112 1 --stats") ||
        !greeter.Start(L"\"" + folder + L"peer-emulator.exe\" --phone --scenario text --expect-no-text --quiet-ms 300")) {
        std::printf("soak: cannot start the tablet host or the phone's greeter\n");
        return 1;
    }
    Sleep(1500);
    if (!phone.Start(L"\"" + folder + L"host.exe\" 231 0 --stats") || greeter.Wait(30000) != 0) {
        std::printf("soak: the phone host did not come up:\n%s\n", greeter.Output().c_str());
        return 1;
    }

    std::printf("soak: %d drags, a sample every %d\n", total, every);
    std::vector<Row> rows;
    auto sample = [&](int done) {
        Row row = rows.empty() ? Row{done, Soak::SampleHost(tablet), Soak::SampleHost(phone)}
                               : Row{done, SettledSample(tablet, rows.front().tablet.threads),
                                     SettledSample(phone, rows.front().phone.threads)};
        PrintSample(done, "tablet", row.tablet);
        PrintSample(done, "phone", row.phone);
        if (!row.phone.ok || !row.tablet.ok) {
            const std::string out = (row.phone.ok ? tablet : phone).Output();
            std::printf("soak: last output of the host without an answer:\n%s\n",
                        out.substr(out.size() > 600 ? out.size() - 600 : 0).c_str());
        }
        rows.push_back(row);
    };
    PrintHeader();
    sample(0);
    int failures = 0;
    int byKind[Soak::kDragKinds] = {};
    const ULONGLONG started = GetTickCount64();
    for (int i = 0; i < total; ++i) {
        const Soak::DragKind kind = KindOf(i, withText);
        // Tablet and phone take turns every four drags.
        const bool pad = (i / 4) % 2 == 0;
        std::string why;
        if (!drags.Play(kind, pad, why)) {
            ++failures;
            std::printf("soak: drag %d (%s, %s) failed: %s\n", i + 1, Soak::KindName(kind), pad ? "tablet" : "phone",
                        why.c_str());
        }
        ++byKind[static_cast<int>(kind)];
        if ((i + 1) % every == 0 || i + 1 == total) {
            std::printf("soak: %d drags, %d failed, %.1f s\n", i + 1, failures, (GetTickCount64() - started) / 1000.0);
            PrintHeader();
            sample(i + 1);
        }
        if (WaitForSingleObject(tablet.Handle(), 0) == WAIT_OBJECT_0 ||
            WaitForSingleObject(phone.Handle(), 0) == WAIT_OBJECT_0) {
            std::printf("soak: a host ended after drag %d:\n--- tablet ---\n%s--- phone ---\n%s\n", i + 1,
                        tablet.Output().c_str(), phone.Output().c_str());
            return 1;
        }
    }

    std::printf("\nsoak: %d drags in %.1f s, %d failed (", total, (GetTickCount64() - started) / 1000.0, failures);
    for (int k = 0; k < Soak::kDragKinds; ++k) {
        std::printf("%s%s %d", k ? ", " : "", Soak::KindName(static_cast<Soak::DragKind>(k)), byKind[k]);
    }
    std::printf(")\n\n");
    PrintHeader();
    for (const Row& row : rows) {
        PrintSample(row.drags, "tablet", row.tablet);
        PrintSample(row.drags, "phone", row.phone);
    }
    const Row& from = rows.size() > 2 ? rows[1] : rows.front();
    std::printf("\nchange from drag %d to drag %d:\n", from.drags, rows.back().drags);
    PrintChange("tablet", from.tablet, rows.back().tablet);
    PrintChange("phone", from.phone, rows.back().phone);
    return failures == 0 ? 0 : 1;
}
