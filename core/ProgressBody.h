#pragma once
// The bodies the module sends to the progress program: "total sent type\n" for progress
// and "isPad\n" for the state messages. Peers are not trusted to send them well formed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace DragProgress {

struct ProgressReport {
    uint64_t total = 0;
    uint64_t sent = 0;
    int32_t type = 0;
};

// Exactly three decimal tokens (two unsigned 64-bit, one signed 32-bit) separated by single
// spaces, with or without the line end. Anything else, including sent > total and a zero
// total, is refused.
std::optional<ProgressReport> ParseProgressBody(const char* body, size_t length);

// One signed decimal token with or without the line end; empty when absent or malformed.
std::optional<int64_t> ParseIsPadBody(const char* body, size_t length);

// The progress body as the module writes it, line end included.
std::string FormatProgressBody(uint64_t total, uint64_t sent, int32_t type);

} // namespace DragProgress
