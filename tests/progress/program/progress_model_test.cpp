// The window's state machine: percentages, speed and time left from the reports, and what
// out-of-order or late messages do to it.
#include "ProgressModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace DragProgress;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// Every report here uses type 1; only total and sent vary between tests.
ProgressReport Report(uint64_t total, uint64_t sent)
{
    return ProgressReport{total, sent, 1};
}

} // namespace

// Percent rounds down: 81 of 200 is 40.5 and shows 40, and 199 of 200 shows 99. So 100 and
// Complete come only with the last byte. The first report moves the phase from Waiting to Running.
TEST(ProgressModel, PercentFollowsTheReportsAndCompletesOnTheLastByte)
{
    ProgressModel model(false);
    EXPECT_EQ(model.GetPhase(), Phase::Waiting);
    EXPECT_TRUE(model.Progress(Report(200, 0), 0));
    EXPECT_EQ(model.GetPhase(), Phase::Running);
    EXPECT_EQ(model.Percent(), 0);
    EXPECT_TRUE(model.Progress(Report(200, 81), 100));
    EXPECT_EQ(model.Percent(), 40);
    EXPECT_TRUE(model.Progress(Report(200, 199), 200));
    EXPECT_EQ(model.Percent(), 99);
    EXPECT_EQ(model.GetPhase(), Phase::Running);
    EXPECT_TRUE(model.Progress(Report(200, 200), 300));
    EXPECT_EQ(model.Percent(), 100);
    EXPECT_EQ(model.GetPhase(), Phase::Complete);
    EXPECT_EQ(model.SecondsLeft(), 0);
}

// Even at the 64-bit limit, one byte short must still round down to 99 and stay Running, with no
// overflow in the percentage.
TEST(ProgressModel, HugeCountsNeverShow100BeforeTheEnd)
{
    ProgressModel model(false);
    const uint64_t total = 18446744073709551615ull;
    model.Progress(Report(total, total - 1), 0);
    EXPECT_EQ(model.Percent(), 99);
    EXPECT_EQ(model.GetPhase(), Phase::Running);
    model.Progress(Report(total, total), 10);
    EXPECT_EQ(model.Percent(), 100);
}

TEST(ProgressModel, SpeedAndTimeLeftFromTheLastSeconds)
{
    ProgressModel model(false);
    model.Progress(Report(100 * MiB, 0), 1000);
    // Before any interval has been measured, speed is 0 and time left is -1, the not-yet-known
    // value.
    EXPECT_EQ(model.BytesPerSecond(), 0);
    EXPECT_EQ(model.SecondsLeft(), -1);
    model.Progress(Report(100 * MiB, 10 * MiB), 2000);
    // 10 MiB over the 1000 ms between reports is 10 MiB/s, and the 90 MiB left take 9 s.
    EXPECT_DOUBLE_EQ(model.BytesPerSecond(), 10.0 * MiB);
    EXPECT_EQ(model.SecondsLeft(), 9);
    // A slow start is forgotten once the window has moved past it: 2 MiB/s over the last 3 s.
    model.Progress(Report(100 * MiB, 12 * MiB), 3000);
    model.Progress(Report(100 * MiB, 14 * MiB), 4000);
    model.Progress(Report(100 * MiB, 16 * MiB), 5000);
    model.Progress(Report(100 * MiB, 18 * MiB), 6000);
    // The window now spans the reports from 3000 to 6000: 6 MiB in 3 s is 2 MiB/s, and 82 MiB left
    // at that rate give 41 s.
    EXPECT_DOUBLE_EQ(model.BytesPerSecond(), 2.0 * MiB);
    EXPECT_EQ(model.SecondsLeft(), 41);
}

TEST(ProgressModel, ReportsCloserThanAQuarterSecondGiveNoSpeedYet)
{
    ProgressModel model(false);
    model.Progress(Report(100 * MiB, 0), 1000);
    // Only 10 ms after the first report, too short an interval, so speed and time left keep their
    // unknown values.
    model.Progress(Report(100 * MiB, 50 * MiB), 1010);
    EXPECT_EQ(model.BytesPerSecond(), 0);
    EXPECT_EQ(model.SecondsLeft(), -1);
}

TEST(ProgressModel, CrawlingTransferCapsTheTimeLeft)
{
    ProgressModel model(false);
    model.Progress(Report(18446744073709551615ull, 0), 0);
    // One byte a second against nearly 2^64 bytes would mean an enormous number of seconds, so
    // SecondsLeft is clamped to kMaxSecondsLeft.
    model.Progress(Report(18446744073709551615ull, 1), 1000);
    EXPECT_EQ(model.SecondsLeft(), ProgressModel::kMaxSecondsLeft);
}

TEST(ProgressModel, ClockGoingBackwardsStartsTheMeasureOver)
{
    ProgressModel model(false);
    model.Progress(Report(100 * MiB, 0), 5000);
    model.Progress(Report(100 * MiB, 10 * MiB), 6000);
    // A timestamp earlier than the last restarts the measure, and speed must not turn negative.
    // From the restart at 1000 to 2000, 10 MiB gives 10 MiB/s again.
    model.Progress(Report(100 * MiB, 20 * MiB), 1000);
    EXPECT_GE(model.BytesPerSecond(), 0);
    model.Progress(Report(100 * MiB, 30 * MiB), 2000);
    EXPECT_DOUBLE_EQ(model.BytesPerSecond(), 10.0 * MiB);
}

TEST(ProgressModel, AnotherTotalIsMeasuredAfresh)
{
    ProgressModel model(false);
    model.Progress(Report(100 * MiB, 0), 0);
    model.Progress(Report(100 * MiB, 50 * MiB), 1000);
    EXPECT_GT(model.BytesPerSecond(), 0);
    // A new total restarts the measure: 1 MiB of 10 MiB shows 10%, and speed drops to 0 until a
    // new interval is seen.
    model.Progress(Report(10 * MiB, 1 * MiB), 1100);
    EXPECT_EQ(model.Total(), 10 * MiB);
    EXPECT_EQ(model.Percent(), 10);
    EXPECT_EQ(model.BytesPerSecond(), 0);
}

TEST(ProgressModel, RefusesReportsItCannotShow)
{
    ProgressModel model(false);
    model.Progress(Report(100, 40), 0);
    // A zero total, or sent above total, returns false and leaves the last state, 40% and Running,
    // untouched.
    EXPECT_FALSE(model.Progress(Report(0, 0), 10));
    EXPECT_FALSE(model.Progress(Report(100, 140), 20));
    EXPECT_EQ(model.Percent(), 40);
    EXPECT_EQ(model.GetPhase(), Phase::Running);
}

namespace {

// One message of a sequence: P(total, sent), START, FAIL, NOSPACE, ENDED.
struct Step {
    enum Kind { P, START, FAIL, NOSPACE, ENDED } kind;
    uint64_t total = 0;
    uint64_t sent = 0;
};

// startFailed is passed to the model's constructor; phase, percent and notice are the expected end
// state.
struct SequenceCase {
    const char* name;
    bool startFailed;
    std::vector<Step> steps;
    Phase phase;
    int percent;
    bool notice;
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

// Rules the rows pin down: a lower sent never lowers the percent, and a late report cannot leave
// Complete. Fail overrides even Complete but ignores later reports. NoSpace wins over Fail in
// either order. DragEnded sets a notice only before completion. Start returns to Waiting at 0% and
// clears the notice. A model built failed ignores reports until Start.
const SequenceCase kSequences[] = {
    {"percent before start", false, {{Step::P, 100, 40}}, Phase::Running, 40, false},
    {"fail after 100", false, {{Step::P, 100, 100}, {Step::FAIL}}, Phase::Failed, 100, false},
    {"drag ended twice", false, {{Step::P, 100, 40}, {Step::ENDED}, {Step::ENDED}}, Phase::Running, 40, true},
    {"drag ended before any report", false, {{Step::ENDED}}, Phase::Waiting, 0, true},
    {"drag ended after completion", false, {{Step::P, 100, 100}, {Step::ENDED}}, Phase::Complete, 100, false},
    {"queued report overtaken by the last", false, {{Step::P, 100, 100}, {Step::P, 100, 40}}, Phase::Complete, 100,
     false},
    {"final report twice", false, {{Step::P, 100, 40}, {Step::P, 100, 100}, {Step::P, 100, 100}}, Phase::Complete,
     100, false},
    {"sent going down", false, {{Step::P, 100, 60}, {Step::P, 100, 30}}, Phase::Running, 60, false},
    {"percent after fail", false, {{Step::P, 100, 40}, {Step::FAIL}, {Step::P, 100, 60}}, Phase::Failed, 40, false},
    {"no space then fail", false, {{Step::P, 100, 40}, {Step::NOSPACE}, {Step::FAIL}}, Phase::NoSpace, 40, false},
    {"fail then no space", false, {{Step::FAIL}, {Step::NOSPACE}}, Phase::NoSpace, 0, false},
    {"start during close delay", false, {{Step::P, 100, 100}, {Step::START}}, Phase::Waiting, 0, false},
    {"new transfer after failure", false, {{Step::FAIL}, {Step::START}, {Step::P, 300, 30}}, Phase::Running, 10,
     false},
    {"start clears the notice", false, {{Step::P, 100, 40}, {Step::ENDED}, {Step::START}}, Phase::Waiting, 0, false},
    {"fail mode ignores reports", true, {{Step::P, 100, 40}}, Phase::Failed, 0, false},
    {"fail mode then start", true, {{Step::START}, {Step::P, 100, 40}}, Phase::Running, 40, false},
    {"start twice", false, {{Step::START}, {Step::START}}, Phase::Waiting, 0, false},
};

class ProgressSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

} // namespace

TEST_P(ProgressSequenceTest, EndsInASaneState)
{
    const SequenceCase& c = GetParam();
    ProgressModel model(c.startFailed);
    uint64_t now = 0;
    for (const Step& step : c.steps) {
        // The clock advances 100 ms per step, whatever the step is.
        now += 100;
        switch (step.kind) {
        case Step::P: model.Progress(Report(step.total, step.sent), now); break;
        case Step::START: model.Start(); break;
        case Step::FAIL: model.Fail(); break;
        case Step::NOSPACE: model.NoSpace(); break;
        case Step::ENDED: model.DragEnded(); break;
        }
    }
    // Phases are compared through PhaseName so a mismatch prints readable names.
    EXPECT_STREQ(PhaseName(model.GetPhase()), PhaseName(c.phase));
    EXPECT_EQ(model.Percent(), c.percent);
    EXPECT_EQ(model.DragEndedNotice(), c.notice);
    // Whatever the sequence, sent must never exceed total.
    EXPECT_LE(model.Sent(), model.Total());
}

INSTANTIATE_TEST_SUITE_P(Sequences, ProgressSequenceTest, ::testing::ValuesIn(kSequences),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// Each call returns whether it changed the state, so repeating a report, DragEnded, Fail or Start
// returns false the second time.
TEST(ProgressModel, RepeatedMessagesReportNoChange)
{
    ProgressModel model(false);
    EXPECT_TRUE(model.Progress(Report(100, 40), 0));
    EXPECT_FALSE(model.Progress(Report(100, 40), 100));
    EXPECT_TRUE(model.DragEnded());
    EXPECT_FALSE(model.DragEnded());
    EXPECT_TRUE(model.Fail());
    EXPECT_FALSE(model.Fail());
    EXPECT_TRUE(model.Start());
    EXPECT_FALSE(model.Start());
}
