#pragma once
// Time stamps for the latency benchmark: with --stamps the emulator prints the moment of
// each step that a benchmark measures, on the performance counter, which all processes of
// the machine share, so they line up with stamps another process takes.
#include <cstdint>

namespace Emu {

void EnableStamps();
bool StampsEnabled();
// Prints "emulator: stamp <what> <microseconds>" when enabled.
void Stamp(const char* what);
// The same for a moment taken earlier, so that printing does not delay a measured step.
void StampAt(const char* what, int64_t micros);
// The performance counter in microseconds.
int64_t NowMicros();

} // namespace Emu
