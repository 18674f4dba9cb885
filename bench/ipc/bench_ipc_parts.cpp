// What the pieces of a hub round trip cost on this machine, in the same run as the round
// trip itself: a one-way pipe crossing, a hand-off between two threads through each kind
// of wake-up the channel could use, and one call of an event (a server call under Wine).
// With the counts of each piece on the path (docs/ipc.md) they say where a round trip goes.
#include "bench_ipc_parts.h"

#include "PipeIo.h"
#include "SlimSync.h"
#include "platform/Scoped.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Times `count` calls of `once` after a tenth as many to warm up; `perCall` pieces each.
template <typename F>
void Report(const char* name, int count, double perCall, F once)
{
    std::vector<double> us;
    us.reserve(static_cast<size_t>(count));
    for (int i = -count / 10; i < count; ++i) {
        const auto t0 = Clock::now();
        once();
        const auto t1 = Clock::now();
        if (i >= 0) {
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / perCall);
        }
    }
    std::printf("%-44s %9.1f us %9.1f us\n", name, Percentile(us, 0.5), Percentile(us, 0.99));
}

// A ping-pong between this thread and another through a lock and condition of type M and C;
// each round trip is two hand-offs.
template <typename M, typename C>
void HandOffs(const char* name, int count)
{
    M m;
    C cv;
    int turn = 0;
    bool stop = false;
    std::thread other([&] {
        std::unique_lock<M> l(m);
        for (;;) {
            cv.wait(l, [&] { return turn == 1 || stop; });
            if (stop) {
                return;
            }
            turn = 0;
            l.unlock();
            cv.notify_all();
            l.lock();
        }
    });
    Report(name, count, 2, [&] {
        {
            std::lock_guard<M> g(m);
            turn = 1;
        }
        cv.notify_all();
        std::unique_lock<M> l(m);
        cv.wait(l, [&] { return turn == 0; });
    });
    {
        std::lock_guard<M> g(m);
        stop = true;
    }
    cv.notify_all();
    other.join();
}

void EventHandOffs(int count)
{
    const UniqueHandle ping(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const UniqueHandle pong(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (WaitForSingleObject(ping.Get(), INFINITE) == WAIT_OBJECT_0 && !stop) {
            SetEvent(pong.Get());
        }
    });
    Report("hand-off, auto-reset events", count, 2, [&] {
        SetEvent(ping.Get());
        WaitForSingleObject(pong.Get(), INFINITE);
    });
    stop = true;
    SetEvent(ping.Get());
    other.join();
}

// One direction of the same 48-byte frame over a pipe between two threads.
void PipeCrossings(int count)
{
    const std::wstring name = L"\\\\.\\pipe\\bench-parts-" + std::to_wstring(GetCurrentProcessId());
    PipeIo::UniqueHandle server(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                                                 nullptr));
    PipeIo::UniqueHandle client(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OVERLAPPED, nullptr));
    if (!server.Valid() || !client.Valid()) {
        std::printf("%-44s cannot open a pipe\n", "pipe crossing, 48 B frame");
        return;
    }
    PipeIo::UniqueHandle stop = PipeIo::MakeEvent();
    constexpr size_t kFrame = 32 + 16;
    std::thread echo([&] {
        PipeIo::UniqueHandle io = PipeIo::MakeEvent();
        char frame[kFrame];
        while (PipeIo::ReadExact(server.Get(), io.Get(), frame, kFrame, {stop.Get()}) == PipeIo::IoResult::Ok &&
               PipeIo::WriteAll(server.Get(), io.Get(), frame, kFrame, {stop.Get()}) == PipeIo::IoResult::Ok) {
        }
    });
    PipeIo::UniqueHandle io = PipeIo::MakeEvent();
    char frame[kFrame] = {};
    Report("pipe crossing, 48 B frame (half a ping-pong)", count, 2, [&] {
        PipeIo::WriteAll(client.Get(), io.Get(), frame, kFrame, {stop.Get()});
        PipeIo::ReadExact(client.Get(), io.Get(), frame, kFrame, {stop.Get()});
    });
    SetEvent(stop.Get());
    echo.join();
}

} // namespace

void BenchParts(int count)
{
    std::printf("%-44s %12s %12s\n", "piece (per piece)", "p50", "p99");
    PipeCrossings(count);
    HandOffs<std::mutex, std::condition_variable>("hand-off, std::condition_variable", count);
    HandOffs<SlimMutex, SlimCondition>("hand-off, Win32 condition variable", count);
    EventHandOffs(count);
    const UniqueHandle e(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Report("SetEvent or ResetEvent, one call", count, 2, [&] {
        SetEvent(e.Get());
        ResetEvent(e.Get());
    });
    std::mutex m;
    Report("std::mutex lock and unlock, uncontended", count, 100, [&] {
        for (int i = 0; i < 100; ++i) {
            std::lock_guard<std::mutex> g(m);
        }
    });
    std::vector<char> frame;
    Report("48 B frame allocated and copied", count, 100, [&] {
        for (int i = 0; i < 100; ++i) {
            std::vector<char> f(48, static_cast<char>(i));
            frame.swap(f);
        }
    });
}
