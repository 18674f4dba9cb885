#include "ProgressModel.h"

#include <cmath>

namespace DragProgress {

namespace {

// Speed is measured over this span, so one slow or fast block does not swing it.
constexpr uint64_t kSpeedWindowMs = 3000;
// Shorter spans give no speed yet.
constexpr uint64_t kMinSpanMs = 250;
// Reports come about every 1 % or 100 ms; this bounds the history whatever arrives.
constexpr size_t kMaxSamples = 256;

} // namespace

const wchar_t* PhaseName(Phase phase)
{
    switch (phase) {
    case Phase::Waiting: return L"waiting";
    case Phase::Running: return L"running";
    case Phase::Complete: return L"complete";
    case Phase::Failed: return L"failed";
    case Phase::NoSpace: return L"nospace";
    }
    return L"unknown";
}

ProgressModel::ProgressModel(bool startFailed)
    : phase(startFailed ? Phase::Failed : Phase::Waiting)
{
}

void ProgressModel::ResetTransfer()
{
    total = 0;
    sent = 0;
    dragEndedNotice = false;
    speed = 0;
    samples.clear();
}

bool ProgressModel::Start()
{
    const bool changed = phase != Phase::Waiting || total != 0 || dragEndedNotice;
    ResetTransfer();
    phase = Phase::Waiting;
    return changed;
}

bool ProgressModel::Progress(const ProgressReport& report, uint64_t nowMs)
{
    if (report.total == 0 || report.sent > report.total) {
        return false;
    }
    if (phase != Phase::Waiting && phase != Phase::Running) {
        // A finished transfer only moves again after Start; late reports are stale.
        return false;
    }
    if (phase == Phase::Running && report.total == total && report.sent < sent) {
        return false;
    }
    if (report.total != total) {
        // Another transfer's figures: measure it afresh.
        samples.clear();
        speed = 0;
    }
    const bool changed = phase != Phase::Running || report.total != total || report.sent != sent;
    total = report.total;
    sent = report.sent;
    phase = sent == total ? Phase::Complete : Phase::Running;
    Measure(nowMs);
    return changed;
}

void ProgressModel::Measure(uint64_t nowMs)
{
    if (!samples.empty() && nowMs < samples.back().ms) {
        // The clock went backwards; start over rather than divide by nonsense.
        samples.clear();
    }
    samples.push_back(Sample{nowMs, sent});
    // Keep one sample at or beyond the window's edge so the span covers the whole window.
    while (samples.size() > 2 && nowMs - samples[1].ms >= kSpeedWindowMs) {
        samples.pop_front();
    }
    while (samples.size() > kMaxSamples) {
        samples.pop_front();
    }
    const Sample& first = samples.front();
    const uint64_t span = nowMs - first.ms;
    if (span >= kMinSpanMs && sent >= first.sent) {
        speed = static_cast<double>(sent - first.sent) * 1000.0 / static_cast<double>(span);
    }
}

bool ProgressModel::Fail()
{
    // No space says more than a plain failure; keep it.
    if (phase == Phase::Failed || phase == Phase::NoSpace) {
        return false;
    }
    phase = Phase::Failed;
    return true;
}

bool ProgressModel::NoSpace()
{
    if (phase == Phase::NoSpace) {
        return false;
    }
    phase = Phase::NoSpace;
    return true;
}

bool ProgressModel::DragEnded()
{
    if ((phase != Phase::Waiting && phase != Phase::Running) || dragEndedNotice) {
        return false;
    }
    dragEndedNotice = true;
    return true;
}

int ProgressModel::Percent() const
{
    if (total == 0) {
        return 0;
    }
    if (sent >= total) {
        return 100;
    }
    // Integer arithmetic, floored: doubles round 2^63 of 2^64 up to 50 %. Large counts are
    // scaled down first so that 100 times the sent count fits in 64 bits.
    uint64_t num = sent;
    uint64_t den = total;
    while (den >= (uint64_t{1} << 56)) {
        num >>= 1;
        den >>= 1;
    }
    const uint64_t percent = num * 100 / den;
    // Never 100 % before the last byte.
    return static_cast<int>(percent > 99 ? 99 : percent);
}

int64_t ProgressModel::SecondsLeft() const
{
    if (phase == Phase::Complete) {
        return 0;
    }
    if (phase != Phase::Running || speed <= 0) {
        return -1;
    }
    const double seconds = std::ceil(static_cast<double>(total - sent) / speed);
    if (!(seconds < static_cast<double>(kMaxSecondsLeft))) {
        return kMaxSecondsLeft;
    }
    return static_cast<int64_t>(seconds);
}

} // namespace DragProgress
