#pragma once
// What the progress window shows, as a state machine over the module's messages. No
// window here: the window renders it, the tests drive it with their own clock.
//
// Phases: Waiting (started, no report yet) -> Running -> Complete; Failed and NoSpace end a
// transfer; Start begins a new one from any phase. Reports that would move backwards
// (a queued report overtaken by the final one, sent going down) are dropped.
//
// Not thread-safe: used on the window's thread only.
#include "ProgressBody.h"

#include <cstdint>
#include <deque>

namespace DragProgress {

enum class Phase { Waiting, Running, Complete, Failed, NoSpace };

const wchar_t* PhaseName(Phase phase);

class ProgressModel {
public:
    // startFailed: the program was started to show a failure (DragFileFail mode).
    explicit ProgressModel(bool startFailed);

    // Each returns whether anything shown changed.
    bool Start();
    bool Progress(const ProgressReport& report, uint64_t nowMs);
    bool Fail();
    bool NoSpace();
    bool DragEnded();

    Phase GetPhase() const { return phase; }
    uint64_t Total() const { return total; }
    uint64_t Sent() const { return sent; }
    // 0 to 100; 100 only once every byte is through.
    int Percent() const;
    // The user's drag ended while this transfer goes on.
    bool DragEndedNotice() const { return dragEndedNotice; }
    // Bytes per second over the last few seconds; 0 while it cannot be told yet.
    double BytesPerSecond() const { return speed; }
    // Whole seconds left at that speed; -1 while unknown. At most kMaxSecondsLeft.
    int64_t SecondsLeft() const;

    static constexpr int64_t kMaxSecondsLeft = 100 * 3600;

private:
    struct Sample {
        uint64_t ms;
        uint64_t sent;
    };
    void ResetTransfer();
    void Measure(uint64_t nowMs);

    Phase phase;
    uint64_t total = 0;
    uint64_t sent = 0;
    bool dragEndedNotice = false;
    double speed = 0;
    std::deque<Sample> samples;
};

} // namespace DragProgress
