// Engine against a plain socket copy of the same bytes, under Wine over loopback.
//   bench_transfer [big MiB = 1024] [small file count = 10000] [block] [only: receive|send|plain]
// "only" runs one large-file case alone (for a profiler) and prints its rate.
// Files live under %TEMP% and are deleted afterwards.
#include "PlainCopy.h"
#include "BenchSecrets.h"
#include "PeerProcess.h"

#include "Crypto.h"
#include "FileStreaming.h"
#include "SecurityEncryptUtil.h"
#include "TransferErrors.h"
#include "TransferPeer.h"
#include "TransferService.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace TransferModule;
using Clock = std::chrono::steady_clock;

namespace {

// 1 MiB, the block size for generating files and for the plain copy.
constexpr uint32_t kBlock = 1048576;
// The engine's block size, replaced by a positive third argument on the command line.
uint32_t g_engineBlock = kBlock;

// Raw performance-counter ticks, which share one time base across processes, so the peer's connect
// time can be compared with the engine's end time.
int64_t Qpc()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

int64_t QpcFrequency()
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                // Attributes are reset first so that read-only or hidden files can be deleted.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

bool MakeFile(const std::wstring& path, uint64_t size, uint32_t seed)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<uint32_t> block(kBlock / 4);
    // The seed is mixed into a nonzero start, and three shift-xor steps per word then fill one
    // block with a pattern that differs per seed.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : block) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = x;
    }
    uint64_t at = 0;
    bool ok = true;
    while (at < size && ok) {
        const DWORD n = static_cast<DWORD>(size - at < kBlock ? size - at : kBlock);
        // Writing the offset into the first word makes each block differ; the second block starts
        // with 1048576.
        block[0] = static_cast<uint32_t>(at);  // no two blocks alike
        DWORD written = 0;
        ok = WriteFile(h, block.data(), n, &written, nullptr) && written == n;
        at += n;
    }
    CloseHandle(h);
    return ok;
}

// Samples the process's memory while a run is going.
class MemoryWatch {
public:
    // Polls the memory counters every 5 ms on a thread of its own; the peaks only ever rise until
    // Stop.
    MemoryWatch()
    {
        thread = std::thread([this] {
            while (!stop) {
                PROCESS_MEMORY_COUNTERS pmc;
                pmc.cb = sizeof(pmc);
                if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc))) {
                    if (pmc.PagefileUsage > peakPrivate) peakPrivate = pmc.PagefileUsage;
                    if (pmc.WorkingSetSize > peakWorkingSet) peakWorkingSet = pmc.WorkingSetSize;
                }
                Sleep(5);
            }
        });
    }
    ~MemoryWatch() { Stop(); }
    // Can be called more than once: the destructor calls it again, and joinable() keeps that
    // second call from joining twice.
    void Stop()
    {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    std::atomic<size_t> peakPrivate{0};
    std::atomic<size_t> peakWorkingSet{0};

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

struct RunResult {
    uint32_t error = 0;
    double seconds = 0;
    std::vector<uint64_t> arrivalMicros;
    size_t peakPrivate = 0;
    size_t peakWorkingSet = 0;
    double sendCpu = 0;     // CPU seconds of the sending side
    double receiveCpu = 0;  // and of the receiving side
};

// The engine in this process, its peer in a child process. engineSends: the engine sends the
// files of srcFolder (the peer receives into folder); otherwise the peer sends them to it.
RunResult RunEngine(const std::vector<std::wstring>& paths, const std::wstring& srcFolder, const std::wstring& folder,
                    bool engineSends)
{
    // Shared between this thread and the engine's callback; lock guards all of these fields, and
    // cv wakes the waits below.
    RunResult r;
    std::mutex lock;
    std::condition_variable cv;
    bool started = false;
    bool ended = false;
    uint16_t port = 0;
    // Performance-counter times, comparable across processes: the run is timed from the peer's
    // connect to the engine's end, so that starting the peer's process is not counted.
    std::vector<int64_t> arrivals;
    int64_t endedAt = 0;
    {
        MemoryWatch watch;
        SimpleFile::TransferService engine(
            [&](const SimpleFile::ICallbackParam& param) {
                const auto& p = static_cast<const SimpleFile::CallbackParam&>(param);
                std::lock_guard<std::mutex> guard(lock);
                // On ServerStarted, statusValue carries the port the engine listens on, which is
                // handed to the peer.
                if (p.kind == SimpleFile::ServerStarted) {
                    port = static_cast<uint16_t>(p.statusValue);
                    started = true;
                } else if (p.kind == SimpleFile::FileArrived) {
                    arrivals.push_back(Qpc());
                } else if (p.kind == SimpleFile::Finished || p.kind == SimpleFile::Error ||
                           p.kind == SimpleFile::ServerFailed) {
                    // A failure with error code 0 is stored as 1 so it never reads as success.
                    if (p.kind != SimpleFile::Finished) r.error = p.errorCode ? p.errorCode : 1;
                    endedAt = Qpc();
                    ended = true;
                }
                cv.notify_all();
            },
            true);
        // When the engine sends, its block size and the file list are given to it; when it
        // receives, the destination folder is.
        if (engineSends) {
            engine.DoControl(ControlCmd(6, {std::to_wstring(g_engineBlock)}));
            engine.DoControl(ControlCmd(3, paths));
        } else {
            engine.DoControl(ControlCmd(2, {folder}));
        }
        engine.DoControl(ControlCmd(1, {L"SOCKET", L"127.0.0.1", L"48331"}));
        {
            std::unique_lock<std::mutex> guard(lock);
            // Waiting on ended as well keeps a server that fails to start from blocking this wait
            // forever.
            cv.wait(guard, [&] { return started || ended; });
        }
        if (!r.error) {
            // Taken just before the peer starts; the difference covers every thread of this
            // process, the memory sampler included.
            const double cpuBefore = ProcessCpuSeconds(GetCurrentProcess());
            PeerProcess peer;
            const std::wstring args = engineSends ? L"receive " + std::to_wstring(port) + L" \"" + folder + L"\""
                                                  : L"send " + std::to_wstring(port) + L" " +
                                                        std::to_wstring(g_engineBlock) + L" \"" + srcFolder + L"\"";
            // A failed launch reports the system's last error as the run's error.
            uint32_t e = peer.Start(args) ? 0 : GetLastError();
            double peerCpu = 0;
            int64_t connectAt = 0;
            // Finish blocks until the peer process has exited.
            if (!e) e = peer.Finish(&peerCpu, &connectAt);
            {
                std::unique_lock<std::mutex> guard(lock);
                // The peer can exit before the engine reports its end, so this also waits for the
                // engine's own end.
                cv.wait(guard, [&] { return ended; });
            }
            if (!connectAt && !e) e = ERROR_INVALID_DATA;  // the peer did not say when it connected
            // Seconds run from the peer's connect to the engine's end; with a frequency of
            // 10,000,000, a difference of 25,000,000 ticks gives 2.5 s.
            r.seconds = static_cast<double>(endedAt - connectAt) / QpcFrequency();
            for (const int64_t at : arrivals) {
                // Arrivals are counted from the same connect time, in microseconds.
                r.arrivalMicros.push_back(static_cast<uint64_t>((at - connectAt) * 1000000 / QpcFrequency()));
            }
            const double engineCpu = ProcessCpuSeconds(GetCurrentProcess()) - cpuBefore;
            r.sendCpu = engineSends ? engineCpu : peerCpu;
            r.receiveCpu = engineSends ? peerCpu : engineCpu;
            // An error the engine reported takes precedence over the peer's.
            if (e && !r.error) r.error = e;
        }
        // The sampler is stopped before its peaks are read, so they cannot change afterwards.
        watch.Stop();
        r.peakPrivate = watch.peakPrivate;
        r.peakWorkingSet = watch.peakWorkingSet;
    }
    return r;
}

RunResult RunPlain(const std::vector<std::wstring>& paths, const std::wstring& folder)
{
    RunResult r;
    // The time includes setting up the listener and starting the sender thread; no memory is
    // sampled here, so the peaks stay 0.
    const auto start = Clock::now();
    PlainCopyResult p = PlainCopy(paths, folder, kBlock);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.error = p.error;
    r.arrivalMicros = std::move(p.arrivalMicros);
    r.sendCpu = p.sendCpuSeconds;
    r.receiveCpu = p.receiveCpuSeconds;
    return r;
}

// Files per second over the first and the last thousand arrivals.
void EdgeRates(const RunResult& r, double* first, double* last)
{
    *first = *last = 0;
    const size_t n = r.arrivalMicros.size();
    // Fewer than 2000 arrivals would make the two windows overlap, so both rates stay 0.
    if (n < 2000) return;
    *first = 1000.0 / ((r.arrivalMicros[999] - 0) / 1e6);
    *last = 1000.0 / ((r.arrivalMicros[n - 1] - r.arrivalMicros[n - 1001]) / 1e6);
}

// CNG AES-GCM alone, one record per call as the channel does it.
double SealMBs(uint32_t recordSize, int records)
{
    uint8_t key[32] = {1};
    Crypto::GcmKey k;
    if (!k.Init(key)) return 0;
    std::vector<uint8_t> in(recordSize, 7), out(recordSize);
    uint8_t nonce[12] = {}, tag[16], aad[4] = {};
    const auto start = Clock::now();
    for (int i = 0; i < records; ++i) {
        // The loop counter goes into bytes 4 to 7 of the nonce, so each record is sealed under a
        // different nonce.
        memcpy(nonce + 4, &i, 4);
        k.Seal(nonce, aad, 4, in.data(), in.size(), out.data(), tag);
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    // Decimal megabytes: 256 records of 1 MiB in 0.1 s give 268,435,456 / 1e6 / 0.1 ≈ 2684 MB/s.
    return s > 0 ? (static_cast<double>(recordSize) * records / 1e6) / s : 0;
}

// Keeps the fastest run and the highest memory peak of all runs.
void KeepBest(RunResult* best, RunResult run, int round)
{
    // The peaks are taken before the move, so the kept run is not the only one whose memory
    // counts.
    const size_t peakPrivate = std::max(best->peakPrivate, run.peakPrivate);
    const size_t peakWs = std::max(best->peakWorkingSet, run.peakWorkingSet);
    // The first round is always kept, a failed best is replaced by any later run, and otherwise
    // only a faster run without error replaces it.
    if (round == 0 || best->error || (!run.error && run.seconds < best->seconds)) *best = std::move(run);
    best->peakPrivate = peakPrivate;
    best->peakWorkingSet = peakWs;
}

double MBs(uint64_t bytes, const RunResult& r)
{
    // Decimal MB per second; 0 when no time was measured, which keeps a failed run from dividing
    // by zero.
    return r.seconds > 0 ? bytes / 1e6 / r.seconds : 0;
}

void PrintLargeRow(const char* name, uint64_t bytes, const RunResult& engine, const RunResult& plain)
{
    // CPU time is reported per GiB so that runs with different file sizes compare.
    const double gib = static_cast<double>(bytes) / (1u << 30);
    printf("%-30s %8.1f MB/s %8.1f MB/s %6.2f   %5.2f / %5.2f      %5.2f / %5.2f\n", name, MBs(bytes, engine),
           MBs(bytes, plain), MBs(bytes, plain) > 0 ? MBs(bytes, engine) / MBs(bytes, plain) : 0, engine.sendCpu / gib,
           engine.receiveCpu / gib, plain.sendCpu / gib, plain.receiveCpu / gib);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // The peer child is handled before anything else, so it prints nothing and creates no files.
    if (IsPeerChild(argc, argv)) return RunPeerChild(argc, argv);
    printf("CNG AES-GCM seal: %.0f MB/s (1 MiB records), %.0f MB/s (4 KiB records)\n", SealMBs(1 << 20, 256),
           SealMBs(4096, 20000));
    fflush(stdout);
    const uint64_t bigMiB = argc > 1 ? _wtoi64(argv[1]) : 1024;
    const int smallCount = argc > 2 ? _wtoi(argv[2]) : 10000;
    // A zero, negative or unparsable value leaves the block size at 1 MiB.
    if (argc > 3 && _wtoi(argv[3]) > 0) g_engineBlock = static_cast<uint32_t>(_wtoi(argv[3]));
    const std::wstring only = argc > 4 ? argv[4] : L"";

    // Called for its effect of setting the session values on the shared instance; the returned
    // secrets are not needed here.
    BenchSecrets();
    TransferTuning::UseAnyPort(true);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the folder name keeps two benchmarks that run at once out of each other's
    // files.
    const std::wstring root = std::wstring(temp) + L"qxft-bench-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring src = root + L"\\src";
    const std::wstring bigSrc = src + L"\\big";
    const std::wstring smallSrc = src + L"\\small";
    const std::wstring dst = root + L"\\dst";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(src.c_str(), nullptr);
    CreateDirectoryW(bigSrc.c_str(), nullptr);
    CreateDirectoryW(smallSrc.c_str(), nullptr);

    printf("preparing %llu MiB file and %d files of 4 KiB...\n", static_cast<unsigned long long>(bigMiB), smallCount);
    fflush(stdout);
    const std::wstring big = bigSrc + L"\\big.bin";
    // MiB to bytes: 1024 MiB gives 1,073,741,824 bytes.
    const uint64_t bigBytes = bigMiB << 20;
    if (!MakeFile(big, bigBytes, 1)) {
        printf("cannot create the source file\n");
        RemoveTree(root);
        return 1;
    }
    std::vector<std::wstring> small;
    for (int i = 0; i < smallCount; ++i) {
        wchar_t name[32];
        swprintf(name, 32, L"f%05d.dat", i);
        small.push_back(smallSrc + L"\\" + name);
        // Seeds start at 2, so no small file repeats the big file's seed of 1.
        MakeFile(small.back(), 4096, static_cast<uint32_t>(i + 2));
    }

    // Empties the destination before each run, so no run finds the files of the one before.
    auto fresh = [&] {
        RemoveTree(dst);
        CreateDirectoryW(dst.c_str(), nullptr);
    };
    if (!only.empty()) {
        fresh();
        // "plain" runs the socket copy, "send" has the engine send, and any other value has the
        // engine receive.
        const RunResult r = only == L"plain" ? RunPlain({big}, dst)
                                             : RunEngine({big}, bigSrc, dst, only == L"send");
        RemoveTree(root);
        const double gib = static_cast<double>(bigBytes) / (1u << 30);
        printf("%ls: %.1f MB/s, CPU s/GiB send %.2f receive %.2f, error %#x\n", only.c_str(), MBs(bigBytes, r),
               r.sendCpu / gib, r.receiveCpu / gib, r.error);
        return r.error ? 1 : 0;
    }
    // The machine is shared: each large-file case runs three times, alternating, and the
    // best run of each counts.
    RunResult receiveBig, sendBig, plainBig;
    // The three cases take turns within each round, so a slow spell on the machine does not fall
    // on one case alone.
    for (int round = 0; round < 3; ++round) {
        fresh();
        RunResult r = RunEngine({big}, bigSrc, dst, false);
        fresh();
        RunResult s = RunEngine({big}, bigSrc, dst, true);
        fresh();
        RunResult p = RunPlain({big}, dst);
        printf("  round %d: engine receiving %.1f MB/s, engine sending %.1f MB/s, plain %.1f MB/s\n", round + 1,
               MBs(bigBytes, r), MBs(bigBytes, s), MBs(bigBytes, p));
        fflush(stdout);
        KeepBest(&receiveBig, std::move(r), round);
        KeepBest(&sendBig, std::move(s), round);
        KeepBest(&plainBig, std::move(p), round);
    }
    fresh();
    // The small files are only tested with the engine receiving.
    const RunResult engineSmall = RunEngine(small, smallSrc, dst, false);
    fresh();
    const RunResult plainSmall = RunPlain(small, dst);
    RemoveTree(root);

    // Whole-run files per second, using the small-file count asked for, not the number of
    // arrivals.
    const double engineFps = engineSmall.seconds > 0 ? smallCount / engineSmall.seconds : 0;
    const double plainFps = plainSmall.seconds > 0 ? smallCount / plainSmall.seconds : 0;
    double ef = 0, el = 0, pf = 0, pl = 0;
    EdgeRates(engineSmall, &ef, &el);
    EdgeRates(plainSmall, &pf, &pl);

    printf("\n%-30s %13s %13s %6s   %-16s   %s\n", "case", "engine", "plain socket", "ratio",
           "engine CPU s/GiB", "plain CPU s/GiB");
    printf("%-30s %13s %13s %6s   %-16s   %s\n", "", "", "", "", "send / receive", "send / receive");
    PrintLargeRow("large file, engine receiving", bigBytes, receiveBig, plainBig);
    PrintLargeRow("large file, engine sending", bigBytes, sendBig, plainBig);
    printf("%-30s %8.0f f/s %10.0f f/s %6.2f\n", "4 KiB files, engine receiving", engineFps, plainFps,
           plainFps > 0 ? engineFps / plainFps : 0);
    printf("%-30s %8.0f f/s %10.0f f/s %6.2f\n", "  last 1000 files", el, pl, pl > 0 ? el / pl : 0);
    printf("%-30s %8.0f f/s %10.0f f/s\n", "  first 1000 files", ef, pf);
    printf("%-30s %8.1f MiB private, %.1f MiB working set (engine process; the peer runs apart)\n",
           "peak memory, engine sending", sendBig.peakPrivate / 1048576.0, sendBig.peakWorkingSet / 1048576.0);
    // The higher of the two receiving runs is shown, large file and small files.
    printf("%-30s %8.1f MiB private\n", "peak memory, engine receiving",
           std::max(receiveBig.peakPrivate, engineSmall.peakPrivate) / 1048576.0);
    printf("errors: engine %#x/%#x/%#x, plain %#x/%#x\n", receiveBig.error, sendBig.error, engineSmall.error,
           plainBig.error, plainSmall.error);

    // One line per goal, for scripts/bench all: measure|figure|goal|met.
    const double receiveRatio = MBs(bigBytes, plainBig) > 0 ? MBs(bigBytes, receiveBig) / MBs(bigBytes, plainBig) : 0;
    // The ratio is 0 when the plain run measured no time, so the goal then reads as not met.
    const double sendRatio = MBs(bigBytes, plainBig) > 0 ? MBs(bigBytes, sendBig) / MBs(bigBytes, plainBig) : 0;
    const double smallRatio = plainFps > 0 ? engineFps / plainFps : 0;
    const double lastRatio = pl > 0 ? el / pl : 0;
    const double peakMiB = sendBig.peakPrivate / 1048576.0;
    auto goal = [](const char* measure, const char* figure, const char* target, bool met) {
        printf("summary|%s|%s|%s|%s\n", measure, figure, target, met ? "met" : "NOT met");
    };
    char figure[64];
    snprintf(figure, sizeof(figure), "%.2f", receiveRatio);
    goal("large file, engine receiving / plain copy", figure, ">= 0.9", receiveRatio >= 0.9);
    snprintf(figure, sizeof(figure), "%.2f", sendRatio);
    goal("large file, engine sending / plain copy", figure, ">= 0.9", sendRatio >= 0.9);
    snprintf(figure, sizeof(figure), "%.2f", smallRatio);
    goal("4 KiB files, engine / plain copy", figure, ">= 1.0", smallRatio >= 1.0);
    snprintf(figure, sizeof(figure), "%.2f", lastRatio);
    goal("  last 1000 files, engine / plain copy", figure, ">= 1.0", lastRatio >= 1.0);
    snprintf(figure, sizeof(figure), "%.1f MiB", peakMiB);
    // Requiring a peak above 0 keeps a run in which no memory was sampled from counting as met.
    goal("peak private memory, engine sending", figure, "< 64 MiB", peakMiB > 0 && peakMiB < 64);
    // The exit code reflects errors only: missed goals still return 0.
    return (receiveBig.error || sendBig.error || engineSmall.error || plainBig.error || plainSmall.error) ? 1 : 0;
}
