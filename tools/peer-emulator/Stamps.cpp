#include "Stamps.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace Emu {

namespace {

std::atomic<bool> enabled{false};

} // namespace

void EnableStamps()
{
    enabled = true;
}

bool StampsEnabled()
{
    return enabled;
}

int64_t NowMicros()
{
    LARGE_INTEGER frequency{};
    LARGE_INTEGER counter{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    // Split so that a large counter times a million cannot overflow.
    const int64_t whole = counter.QuadPart / frequency.QuadPart;
    const int64_t rest = counter.QuadPart % frequency.QuadPart;
    return whole * 1000000 + rest * 1000000 / frequency.QuadPart;
}

void Stamp(const char* what)
{
    if (enabled) {
        // Taken before printing, so the print's own time is not in it.
        StampAt(what, NowMicros());
    }
}

void StampAt(const char* what, int64_t micros)
{
    if (enabled) {
        std::printf("emulator: stamp %s %lld\n", what, static_cast<long long>(micros));
    }
}

} // namespace Emu
