#pragma once
// Moments inside the host, read from its log: each line starts with its local time to the
// millisecond, which the benchmark maps onto the performance counter that the emulator's
// stamps use. A moment read this way is known to within a millisecond (the log truncates).
#include <cstdint>
#include <string>
#include <vector>

namespace Latency {

class HostLog {
public:
    // Reads the module's log in the current user's local application data and pins the
    // mapping from local time to the performance counter.
    HostLog();
    // Notes where the log ends now; Since reads only what is written after it.
    void Mark();
    // The times (performance counter, microseconds) of the lines written since Mark that
    // contain text, in the order written.
    std::vector<int64_t> Since(const std::string& text) const;
    const std::wstring& Path() const { return path; }

private:
    std::wstring path;
    uint64_t mark = 0;
    int64_t originMicros = 0;     // the performance counter at originLocal
    int64_t originLocal100ns = 0; // local time as a FILETIME count
};

// Parses "YYYY-MM-DD HH:MM:SS.mmm" at the start of a line into a local FILETIME count (100 ns);
// false when the line does not start so.
bool ParseLineTime(const std::string& line, int64_t* local100ns);

} // namespace Latency
