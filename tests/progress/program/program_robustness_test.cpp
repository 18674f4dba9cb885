// Bad bodies and messages out of order never bring the program down, and leave it showing
// something true.
#include "ProgramHarness.h"

#include "messages/MessageIds.h"

#include <string>
#include <vector>

using namespace progtest;

namespace {

// Turns a case name into a gtest parameter name by replacing each non-alphanumeric character with
// '_', so "empty percent" becomes "empty_percent". The cast avoids passing a negative char to
// isalnum.
std::string Name(const char* text)
{
    std::string name = text;
    for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

struct BadBody {
    const char* name;
    int32_t msgId;
    std::string body;
};

// Lives in the same namespace as BadBody so gtest finds it and prints the case name instead of the
// raw body bytes.
void PrintTo(const BadBody& c, std::ostream* out) { *out << c.name; }

// The binary body is built with an explicit length of 6 so that its leading NUL is kept, and "long
// body" is 1 MiB of '7'.
const BadBody kBadBodies[] = {
    {"empty percent", Msg::MSG_PROGRESS_PERCENT, ""},
    {"garbage percent", Msg::MSG_PROGRESS_PERCENT, "garbage"},
    {"binary percent", Msg::MSG_PROGRESS_PERCENT, std::string("\0\xff\x80 \x01\n", 6)},
    {"sent above total", Msg::MSG_PROGRESS_PERCENT, "1000 5000 1\n"},
    {"huge numbers", Msg::MSG_PROGRESS_PERCENT, "99999999999999999999999999 1 1\n"},
    {"negative", Msg::MSG_PROGRESS_PERCENT, "-1000 -1 1\n"},
    {"zero total", Msg::MSG_PROGRESS_PERCENT, "0 0 1\n"},
    {"missing type", Msg::MSG_PROGRESS_PERCENT, "1000 600\n"},
    {"other peer", Msg::MSG_PROGRESS_PERCENT, "1000 900 0\n"},
    {"long body", Msg::MSG_PROGRESS_PERCENT, std::string(1 << 20, '7')},
    {"fail for the other peer", Msg::MSG_PROGRESS_FAIL, "0\n"},
    {"no space for the other peer", Msg::MSG_PROGRESS_NO_SPACE, "0\n"},
};

class BadBodyTest : public ProgramTest, public ::testing::WithParamInterface<BadBody> {};

} // namespace

// Feed requires handled to equal posted, so the bad message must still be counted as taken. It
// must also leave the 40% view from "1000 400 1" unchanged, and the following 700 must still show
// as 70.
TEST_P(BadBodyTest, IsIgnoredAndTheProgressStays)
{
    const BadBody& c = GetParam();
    StartProgram(true);
    Feed({{Msg::MSG_PROGRESS_PERCENT, "1000 400 1\n"}, {c.msgId, c.body}});
    const Report report = program->Read();
    EXPECT_EQ(Value(report, L"state"), L"running");
    EXPECT_EQ(Value(report, L"percent"), L"40");
    EXPECT_EQ(Value(report, L"text.drag_percent"), L"40%");
    EXPECT_EQ(Value(report, L"text.drag_file_finishsize"), L"400 B of 1000 B");
    // And it still follows good reports.
    Feed({{Msg::MSG_PROGRESS_PERCENT, "1000 700 1\n"}});
    EXPECT_EQ(Value(program->Read(), L"percent"), L"70");
    EXPECT_TRUE(program->Running());
}

INSTANTIATE_TEST_SUITE_P(Bodies, BadBodyTest, ::testing::ValuesIn(kBadBodies),
                         [](const auto& info) { return Name(info.param.name); });

TEST_F(ProgramTest, BodyWithoutLineEndIsRead)
{
    StartProgram(true);
    // A body with no trailing newline still parses: 250 of 1000 gives 25.
    Feed({{Msg::MSG_PROGRESS_PERCENT, "1000 250 1"}});
    EXPECT_EQ(Value(program->Read(), L"percent"), L"25");
}

TEST_F(ProgramTest, StateMessagesWithoutAReadableBodyStillCount)
{
    // The id says what happened; only a body naming the other peer makes it someone else's.
    StartProgram(true);
    // A fail with no body and a no-space with two non-text bytes still change the state, and START
    // in between brings the window back to waiting.
    Feed({{Msg::MSG_PROGRESS_PERCENT, "1000 250 1\n"}, {Msg::MSG_PROGRESS_FAIL, ""}});
    EXPECT_EQ(Value(program->Read(), L"state"), L"failed");
    Feed({{Msg::MSG_PROGRESS_START, "start!\n"}});
    EXPECT_EQ(Value(program->Read(), L"state"), L"waiting");
    Feed({{Msg::MSG_PROGRESS_PERCENT, "1000 250 1\n"}, {Msg::MSG_PROGRESS_NO_SPACE, std::string("\xff\xfe", 2)}});
    EXPECT_EQ(Value(program->Read(), L"state"), L"nospace");
}

TEST_F(ProgramTest, LargestCountsShowWithoutOverflow)
{
    StartProgram(true);
    // Sent 2^63-1 of 2^64-1 is just under one half, and the expected "49" shows the percent is not
    // rounded up; 2^64 bytes display as 16.0 EB.
    Feed({{Msg::MSG_PROGRESS_PERCENT, "18446744073709551615 9223372036854775807 1\n"}});
    Report report = program->Read();
    EXPECT_EQ(Value(report, L"percent"), L"49");
    EXPECT_EQ(Value(report, L"text.drag_file_finishsize"), L"8.0 EB of 16.0 EB");
    // Sent one byte short of total shows 99 and stays running, so completion needs sent equal to
    // total.
    Feed({{Msg::MSG_PROGRESS_PERCENT, "18446744073709551615 18446744073709551614 1\n"}});
    report = program->Read();
    EXPECT_EQ(Value(report, L"percent"), L"99");
    EXPECT_EQ(Value(report, L"state"), L"running");
}

namespace {

// state, percent and notice hold the exact report strings expected after all messages are fed.
struct Sequence {
    const char* name;
    std::vector<std::pair<int32_t, std::string>> messages;
    const wchar_t* state;
    const wchar_t* percent;
    const wchar_t* notice;
};

void PrintTo(const Sequence& c, std::ostream* out) { *out << c.name; }

// For example, in "queued report after the last", a 400 report arriving after 1000 of 1000 leaves
// the window complete at 100.
const Sequence kSequences[] = {
    {"percent before start", {{Msg::MSG_PROGRESS_PERCENT, "1000 300 1\n"}}, L"running", L"30", L"0"},
    {"fail after 100",
     {{Msg::MSG_PROGRESS_PERCENT, "1000 1000 1\n"}, {Msg::MSG_PROGRESS_FAIL, "1\n"}},
     L"failed", L"100", L"0"},
    {"drag ended twice",
     {{Msg::MSG_PROGRESS_PERCENT, "1000 300 1\n"}, {Msg::MSG_PROGRESS_DRAG_ENDED, "1\n"},
      {Msg::MSG_PROGRESS_DRAG_ENDED, "1\n"}},
     L"running", L"30", L"1"},
    {"queued report after the last",
     {{Msg::MSG_PROGRESS_PERCENT, "1000 1000 1\n"}, {Msg::MSG_PROGRESS_PERCENT, "1000 400 1\n"}},
     L"complete", L"100", L"0"},
    {"percent after no space",
     {{Msg::MSG_PROGRESS_PERCENT, "1000 300 1\n"}, {Msg::MSG_PROGRESS_NO_SPACE, "1\n"},
      {Msg::MSG_PROGRESS_PERCENT, "1000 600 1\n"}},
     L"nospace", L"30", L"0"},
    {"drag ended after fail",
     {{Msg::MSG_PROGRESS_FAIL, "1\n"}, {Msg::MSG_PROGRESS_DRAG_ENDED, "1\n"}}, L"failed", L"0", L"0"},
    {"start twice then report",
     {{Msg::MSG_PROGRESS_START, "1\n"}, {Msg::MSG_PROGRESS_START, "1\n"}, {Msg::MSG_PROGRESS_PERCENT, "1000 500 1\n"}},
     L"running", L"50", L"0"},
};

class SequenceTest : public ProgramTest, public ::testing::WithParamInterface<Sequence> {};

} // namespace

TEST_P(SequenceTest, EndsInASaneState)
{
    const Sequence& c = GetParam();
    StartProgram(true);
    Feed(c.messages);
    const Report report = program->Read();
    EXPECT_EQ(Value(report, L"state"), c.state);
    EXPECT_EQ(Value(report, L"percent"), c.percent);
    EXPECT_EQ(Value(report, L"notice"), c.notice);
    // Each sequence must also leave the process alive.
    EXPECT_TRUE(program->Running());
}

INSTANTIATE_TEST_SUITE_P(Sequences, SequenceTest, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return Name(info.param.name); });

TEST_F(ProgramTest, FailAfterCompletionKeepsTheWindowForTheUser)
{
    StartProgram(true);
    // A fail after 100% cancels the automatic close: closing reads 0, and the process is still
    // running after 3 s.
    Feed({{Msg::MSG_PROGRESS_PERCENT, "1000 1000 1\n"}, {Msg::MSG_PROGRESS_FAIL, "1\n"}});
    EXPECT_EQ(Value(program->Read(), L"closing"), L"0");
    EXPECT_FALSE(program->WaitExit(3s));
    EXPECT_EQ(Value(program->Read(), L"state"), L"failed");
}

TEST_F(ProgramTest, BadCommandLineExitsWithoutAWindow)
{
    // A first argument of "pad" instead of 0 or 1 is expected to end the program with exit code 2.
    ASSERT_TRUE(program->Launch(L"pad DragFilePrecent --pipe " + pipe));
    EXPECT_TRUE(program->WaitExit(10s));
    EXPECT_EQ(program->ExitCode(), 2u);
}
