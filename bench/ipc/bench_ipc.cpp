// Round-trip time of a synchronous send through the hub, and posts per second.
//   bench_ipc [round trips] [posts]
//   bench_ipc parts [samples]     what each piece of a round trip costs
//   bench_ipc only <round trips>  those round trips and nothing else
// The hub runs in this process; every frame still crosses the real pipe twice.
#include "IPCMessageClient.h"
#include "IpcHub.h"
#include "PipeIo.h"
#include "bench_ipc_parts.h"
#include "platform/Scoped.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kEchoModule = 0x0049;
constexpr int32_t kSenderModule = 0x0069;
constexpr int32_t kEchoId = 0x00690026;
constexpr int32_t kPostId = 0x00690013;

TagIPCMessageItem Item(int32_t msgId, const std::string& body)
{
    TagIPCMessageItem item;
    item.target = kEchoModule << 16;
    item.msgId = msgId;
    item.body = body.empty() ? nullptr : body.data();
    item.bodyLength = static_cast<int32_t>(body.size());
    return item;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

struct RoundTrip {
    double p50 = 0, p90 = 0, p99 = 0;
    int failures = 0;

    void From(const std::vector<double>& us)
    {
        if (!us.empty()) {
            p50 = Percentile(us, 0.50);
            p90 = Percentile(us, 0.90);
            p99 = Percentile(us, 0.99);
        }
    }
};

double Micros(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

// A sample, or a failure when negative.
void Record(double us, std::vector<double>& samples, int& failures)
{
    if (us < 0) {
        ++failures;
    } else {
        samples.push_back(us);
    }
}

// One synchronous send of `body` to the echo client; negative when it fails.
double OneRoundTrip(IPCMessageClient& sender, const std::string& body)
{
    TagIPCMessageItem item = Item(kEchoId, body);
    TagIPCMessageItemRecv recv;
    const auto t0 = Clock::now();
    const bool ok = sender.SendIPCMessage(item, kEchoId, recv, 5000);
    const auto t1 = Clock::now();
    return ok && recv.reply.size() == body.size() ? Micros(t0, t1) : -1;
}

// The yardstick: a bare overlapped pipe ping-pong between two threads of this process, a
// 32-byte header plus the 16-byte body each way, with the same PipeIo calls the channel uses.
class BarePipe {
public:
    static constexpr size_t kFrame = 32 + 16;

    bool Open()
    {
        const std::wstring name = L"\\\\.\\pipe\\bench-bare-" + std::to_wstring(GetCurrentProcessId());
        server = PipeIo::UniqueHandle(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536,
                                                       65536, 0, nullptr));
        if (!server.Valid()) {
            return false;
        }
        client = PipeIo::UniqueHandle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        stop = PipeIo::MakeEvent();
        io = PipeIo::MakeEvent();
        if (!client.Valid() || !stop.Valid() || !io.Valid()) {
            return false;
        }
        echo = std::thread([this] {
            PipeIo::UniqueHandle echoIo = PipeIo::MakeEvent();
            char frame[kFrame];
            while (PipeIo::ReadExact(server.Get(), echoIo.Get(), frame, kFrame, {stop.Get()}) ==
                       PipeIo::IoResult::Ok &&
                   PipeIo::WriteAll(server.Get(), echoIo.Get(), frame, kFrame, {stop.Get()}) ==
                       PipeIo::IoResult::Ok) {
            }
        });
        return true;
    }

    ~BarePipe()
    {
        if (echo.joinable()) {
            SetEvent(stop.Get());
            echo.join();
        }
    }

    // One ping-pong; negative when it fails.
    double Once()
    {
        char frame[kFrame] = {};
        const auto t0 = Clock::now();
        const bool ok = PipeIo::WriteAll(client.Get(), io.Get(), frame, kFrame, {stop.Get()}) ==
                            PipeIo::IoResult::Ok &&
                        PipeIo::ReadExact(client.Get(), io.Get(), frame, kFrame, {stop.Get()}) ==
                            PipeIo::IoResult::Ok;
        const auto t1 = Clock::now();
        return ok ? Micros(t0, t1) : -1;
    }

private:
    PipeIo::UniqueHandle server, client, stop, io;
    std::thread echo;
};

// Hub round trips of a 16-byte body and bare ping-pongs in turn, a short run of each, so
// a burst of load on the shared machine hits both alike while each run stays warm as a
// loop of one kind would be. The first tenth warms up.
void MeasureSmall(IPCMessageClient& sender, BarePipe& bare, int count, RoundTrip& hub, RoundTrip& pipe)
{
    constexpr int kRun = 20;
    const std::string body(16, 'b');
    std::vector<double> hubUs, bareUs;
    hubUs.reserve(count);
    bareUs.reserve(count);
    for (int i = -count / 10; i < count; i += kRun) {
        for (int k = 0; k < kRun; ++k) {
            const double h = OneRoundTrip(sender, body);
            if (i >= 0) {
                Record(h, hubUs, hub.failures);
            }
        }
        for (int k = 0; k < kRun; ++k) {
            const double b = bare.Once();
            if (i >= 0) {
                Record(b, bareUs, pipe.failures);
            }
        }
    }
    hub.From(hubUs);
    pipe.From(bareUs);
}

RoundTrip MeasureLarge(IPCMessageClient& sender, size_t bodySize, int count)
{
    const std::string body(bodySize, 'b');
    std::vector<double> us;
    RoundTrip r;
    for (int i = -count / 10; i < count; ++i) {
        const double t = OneRoundTrip(sender, body);
        if (i >= 0) {
            Record(t, us, r.failures);
        }
    }
    r.From(us);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "parts") {
        BenchParts(argc > 2 ? std::max(10, std::atoi(argv[2])) : 2000);
        return 0;
    }
    // "only N": N round trips and nothing else, to count what they cost from outside (e.g.
    // the Wine server's requests, by the difference between two values of N).
    const bool only = argc > 1 && std::string(argv[1]) == "only";
    if (only) {
        ++argv;
        --argc;
    }
    int trips = argc > 1 ? std::max(only ? 0 : 10, std::atoi(argv[1])) : 2000;
    int posts = argc > 2 ? std::max(10, std::atoi(argv[2])) : 20000;
    std::wstring pipe = L"\\\\.\\pipe\\bench-ipc-" + std::to_wstring(GetCurrentProcessId());

    // Declared first so it outlives the clients whose handler sets it.
    const UniqueHandle allIn(CreateEventW(nullptr, TRUE, FALSE, nullptr));

    IpcHub hub(pipe);
    if (!hub.Start()) {
        std::printf("bench_ipc: cannot start the hub\n");
        return 1;
    }
    IPCMessageClient echo(kEchoModule, false, false, pipe);
    IPCMessageClient sender(kSenderModule, false, false, pipe);
    if (!echo.WaitConnected(10000) || !sender.WaitConnected(10000)) {
        std::printf("bench_ipc: clients did not connect\n");
        return 1;
    }
    echo.RegisterMessageCallback(kEchoId, [&](TagIPCMessageItem& item) {
        echo.SetReply(item.body ? std::string(item.body, item.bodyLength) : std::string());
    });
    std::atomic<int> received{0};
    echo.RegisterMessageCallback(kPostId, [&](TagIPCMessageItem&) {
        if (++received == posts) {
            SetEvent(allIn.Get());
        }
    });

    if (only) {
        const std::string body(16, 'b');
        int failures = 0;
        for (int i = 0; i < trips; ++i) {
            failures += OneRoundTrip(sender, body) < 0 ? 1 : 0;
        }
        std::printf("%d round trips, %d failed\n", trips, failures);
        return failures == 0 ? 0 : 1;
    }
    BarePipe barePipe;
    if (!barePipe.Open()) {
        std::printf("bench_ipc: cannot open the bare pipe\n");
        return 1;
    }
    RoundTrip small, bare;
    MeasureSmall(sender, barePipe, trips, small, bare);
    RoundTrip large = MeasureLarge(sender, 64 * 1024, std::max(10, trips / 4));

    std::string body(64, 'p');
    int refused = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < posts; ++i) {
        refused += sender.PostIPCMessage(Item(kPostId, body)) ? 0 : 1;
    }
    auto sent = Clock::now();
    bool complete = WaitForSingleObject(allIn.Get(), 60000) == WAIT_OBJECT_0;
    auto t1 = Clock::now();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    double sendSeconds = std::chrono::duration<double>(sent - t0).count();

    auto row = [](const char* name, const RoundTrip& r) {
        std::printf("%-34s %9.1f us %9.1f us %9.1f us %10d\n", name, r.p50, r.p90, r.p99, r.failures);
    };
    auto ratio = [](double hub, double pipe) { return pipe > 0 ? hub / pipe : 0; };
    std::printf("%-34s %12s %12s %12s %10s\n", "measure", "p50", "p90", "p99", "failures");
    row("send round trip, 16 B body", small);
    row("bare pipe ping-pong, same frame", bare);
    std::printf("%-34s %12.2f %12.2f %12.2f\n", "hub / bare pipe", ratio(small.p50, bare.p50),
                ratio(small.p90, bare.p90), ratio(small.p99, bare.p99));
    row("send round trip, 64 KiB body", large);
    std::printf("%-34s %12.0f %12s %12s %10d\n", "posts/s delivered, 64 B body", received / seconds, "", "", refused);
    std::printf("%-34s %12.0f\n", "posts/s written by the sender", posts / sendSeconds);
    std::printf("(%d round trips, %d posts%s)\n", trips, posts, complete ? "" : ", NOT all delivered");
    // One line per goal, for scripts/bench all: measure|figure|goal|met. The 1 ms goal was set
    // against a bare pipe of 0.42 ms; the ratio says the same on a busy machine.
    std::printf("summary|hub round trip, 16 B body, p99|%.0f us|<= 1000 us|%s\n", small.p99,
                small.p99 > 0 && small.p99 <= 1000 ? "met" : "NOT met");
    // Under load the bare pipe's own p99 is a scheduling delay of milliseconds and the p99
    // ratio says little; the median ratio still shows what the hub adds.
    const double p50Ratio = ratio(small.p50, bare.p50);
    std::printf("summary|  hub p50 / bare pipe p50, same run|%.2f|<= 2.4|%s\n", p50Ratio,
                p50Ratio > 0 && p50Ratio <= 2.4 ? "met" : "NOT met");
    const double p99Ratio = ratio(small.p99, bare.p99);
    std::printf("summary|  hub p99 / bare pipe p99, same run|%.2f|<= 2.4|%s\n", p99Ratio,
                p99Ratio > 0 && p99Ratio <= 2.4 ? "met" : "NOT met");
    return complete && small.failures == 0 && large.failures == 0 ? 0 : 1;
}
