#pragma once
// The yardstick: the same files over a plain, unencrypted loopback socket, read and written
// the same way as the engine does (block reads, hidden part file, flush, rename).
#include <cstdint>
#include <string>
#include <vector>

struct PlainCopyResult {
    uint32_t error = 0;
    std::vector<uint64_t> arrivalMicros;  // when each file was in place, from the start
    double sendCpuSeconds = 0;            // each side's own thread
    double receiveCpuSeconds = 0;
};

PlainCopyResult PlainCopy(const std::vector<std::wstring>& paths, const std::wstring& folder, uint32_t blockSize);
