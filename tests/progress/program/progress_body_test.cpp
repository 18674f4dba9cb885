// The module's bodies as the program reads them: well-formed ones give their numbers,
// everything else is refused rather than half-read.
#include "ProgressBody.h"

#include <gtest/gtest.h>

#include <string>

using DragProgress::ParseIsPadBody;
using DragProgress::ParseProgressBody;

namespace {

// One table row; total, sent and type are checked only when valid is true, so refused rows carry
// zeros.
struct BodyCase {
    const char* name;
    std::string body;
    bool valid;
    uint64_t total;
    uint64_t sent;
    int32_t type;
};

// gtest prints a parameter through PrintTo, so a failing row shows its name instead of the raw
// body bytes.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

// Accepted: exactly three decimal tokens separated by single spaces, optionally ended by one LF or
// CRLF. Total must be above zero and sent not above total, each count must fit 64 unsigned bits,
// and type must fit 32 bits. Signs, tabs, extra or leading spaces, a second line end, an embedded
// NUL and non-digits are all refused.
const BodyCase kBodies[] = {
    {"usual", "104857600 41943040 1\n", true, 104857600, 41943040, 1},
    {"no line end", "100 40 0", true, 100, 40, 0},
    {"crlf", "100 40 1\r\n", true, 100, 40, 1},
    {"complete", "100 100 1\n", true, 100, 100, 1},
    {"largest counts", "18446744073709551615 18446744073709551614 2\n", true, 18446744073709551615ull,
     18446744073709551614ull, 2},
    {"empty", "", false, 0, 0, 0},
    {"only line end", "\n", false, 0, 0, 0},
    {"garbage", "garbage\n", false, 0, 0, 0},
    {"binary", std::string("\x01\xff\x7f\x80", 4), false, 0, 0, 0},
    {"sent above total", "100 140 1\n", false, 0, 0, 0},
    {"zero total", "0 0 1\n", false, 0, 0, 0},
    {"total past 64 bits", "18446744073709551616 1 1\n", false, 0, 0, 0},
    {"sent past 64 bits", "100 99999999999999999999999 1\n", false, 0, 0, 0},
    {"type past 32 bits", "100 40 4294967296\n", false, 0, 0, 0},
    {"negative total", "-100 40 1\n", false, 0, 0, 0},
    {"negative sent", "100 -40 1\n", false, 0, 0, 0},
    {"plus sign", "+100 40 1\n", false, 0, 0, 0},
    {"two tokens", "100 40\n", false, 0, 0, 0},
    {"four tokens", "100 40 1 7\n", false, 0, 0, 0},
    {"double space", "100  40 1\n", false, 0, 0, 0},
    {"leading space", " 100 40 1\n", false, 0, 0, 0},
    {"two line ends", "100 40 1\n\n", false, 0, 0, 0},
    {"tab separated", "100\t40\t1\n", false, 0, 0, 0},
    {"letters inside", "100 4x0 1\n", false, 0, 0, 0},
    {"decimal point", "100.5 40 1\n", false, 0, 0, 0},
    {"nul inside", std::string("100 40\0 1\n", 10), false, 0, 0, 0},
};

class ProgressBodyTest : public ::testing::TestWithParam<BodyCase> {};

} // namespace

TEST_P(ProgressBodyTest, ReadsOnlyWellFormedBodies)
{
    const BodyCase& c = GetParam();
    // The length is passed separately, so the body needs no terminator and an embedded NUL is read
    // as an ordinary byte.
    const auto report = ParseProgressBody(c.body.data(), c.body.size());
    // ASSERT rather than EXPECT, so a missing report is never dereferenced below.
    ASSERT_EQ(report.has_value(), c.valid);
    if (c.valid) {
        EXPECT_EQ(report->total, c.total);
        EXPECT_EQ(report->sent, c.sent);
        EXPECT_EQ(report->type, c.type);
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, ProgressBodyTest, ::testing::ValuesIn(kBodies),
                         [](const auto& info) {
                             // Test parameter names may hold only letters, digits and underscores,
                             // so each other character becomes '_'; "no line end" becomes
                             // no_line_end.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST(ProgressBodyLength, ReadsOnlyTheGivenBytes)
{
    // The message's length counts, not a terminator: "100 40 1" cut after "100 4".
    const char body[] = "100 40 1\n";
    // Five bytes are "100 4", only two tokens, so the body is refused even though the buffer
    // continues into a valid one.
    const auto cut = ParseProgressBody(body, 5);
    EXPECT_FALSE(cut.has_value());
    // A null buffer is refused even with a nonzero length.
    EXPECT_FALSE(ParseProgressBody(nullptr, 9).has_value());
}

TEST(IsPadBody, ReadsOneNumberOrNothing)
{
    struct Case {
        std::string body;
        std::optional<int64_t> expected;
    };
    // ParseIsPadBody reads one signed decimal with an optional line end. Negatives pass through
    // unchanged. Empty input, non-digits, two numbers or a value beyond int64_t give nullopt.
    const Case cases[] = {
        {"1\n", 1}, {"0\n", 0}, {"2", 2}, {"-3\n", -3}, {"", std::nullopt}, {"\n", std::nullopt},
        {"pad\n", std::nullopt}, {"1 2\n", std::nullopt}, {"99999999999999999999\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseIsPadBody(c.body.data(), c.body.size()), c.expected) << '"' << c.body << '"';
    }
}
