// DragFileProgress.exe as the module meets it: its window, ready, the progress it shows,
// cancel, the end states in words, and closing after 100 %.
#include "ProgramHarness.h"

#include "DuiLib.h"
#include "messages/MessageIds.h"

#include <string>

using namespace progtest;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// Builds "total sent type\n"; for example, Progress(100 * MiB, 40 * MiB) gives "104857600 41943040
// 1\n".
std::string Progress(uint64_t total, uint64_t sent, int type = 1)
{
    return std::to_string(total) + " " + std::to_string(sent) + " " + std::to_string(type) + "\n";
}

// The program shows the user's language; the tests read English tables under Wine's default.
std::wstring En(const wchar_t* id)
{
    // This switches this test process's own string table to English on every call, which also
    // affects later GetString calls in the same process.
    UIEx::UIStringLocale::SetLanguage(L"en");
    return UIEx::UIStringLocale::GetString(id).str();
}

RECT Rect(const Report& report, const std::wstring& control)
{
    RECT rc{};
    // Parses "rect.<control>" as "left,top,right,bottom"; any fields left unparsed stay 0 because
    // rc is zero-initialised.
    swscanf(Value(report, L"rect." + control).c_str(), L"%ld,%ld,%ld,%ld", &rc.left, &rc.top, &rc.right, &rc.bottom);
    return rc;
}

class ProgramIdentityTest : public ProgramTest, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST_P(ProgramIdentityTest, WindowIsFoundByClassAndTitleAndSaysReadyToItsInstance)
{
    const bool isPad = GetParam();
    StartProgram(isPad);
    HWND window = program->Window();
    const wchar_t* title = isPad ? L"DragProgressPad" : L"DragProgressPhone";
    EXPECT_TRUE(FoundByClassAndTitle(window, title));
    EXPECT_TRUE(IsWindowVisible(window));
    // The window must be topmost.
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    // Ready goes to the module instance this program serves, and only there.
    const int32_t other = isPad ? kPhoneModule : kTabletModule;
    // Every delivery is checked. A ready must come from TARGET_PROGRESS and be addressed to the
    // served id shifted 16 bits, for example tablet 0x0070 to 0x00700000.
    for (const Delivery& d : module->Received()) {
        EXPECT_NE(d.module, other) << "message 0x" << std::hex << d.msgId << " reached the other instance";
        if (d.msgId == Msg::MSG_PROGRESS_READY) {
            EXPECT_EQ(d.source, Msg::TARGET_PROGRESS);
            EXPECT_EQ(d.target, servedModule << 16);
        }
    }

    // Near the bottom-right corner of the primary screen's work area.
    RECT area{};
    // The window must end within 100 px of the primary work area's right and bottom edges without
    // passing them, and be wider than 200 px.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT rc{};
    GetWindowRect(window, &rc);
    EXPECT_LE(rc.right, area.right);
    EXPECT_LE(rc.bottom, area.bottom);
    EXPECT_GT(rc.right, area.right - 100);
    EXPECT_GT(rc.bottom, area.bottom - 100);
    EXPECT_GT(rc.right - rc.left, 200);
}

INSTANTIATE_TEST_SUITE_P(Peers, ProgramIdentityTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Tablet" : "Phone"); });

TEST_F(ProgramTest, ShowsPercentBytesSpeedAndTimeLeft)
{
    StartProgram(true);
    Feed({{Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 0)}});
    // The pause gives the window elapsed time between reports for its speed: 40 MiB in about 0.6 s
    // is roughly 67 MiB a second. Only the unit and the "About ... s left" wording are checked.
    Sleep(600);
    Feed({{Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 40 * MiB)}});
    const Report report = program->Read();
    EXPECT_EQ(Value(report, L"state"), L"running");
    EXPECT_EQ(Value(report, L"percent"), L"40");
    EXPECT_EQ(Value(report, L"text.drag_percent"), L"40%");
    EXPECT_EQ(Value(report, L"text.drag_title"), En(L"IDS_DRAGPROGRESS_TITLE_PAD"));
    EXPECT_EQ(Value(report, L"text.drag_file_finishsize"), L"40.0 MB of 100.0 MB");
    // 40 MiB in about 0.6 s: some tens of MB a second, and a few seconds left.
    const std::wstring speed = Value(report, L"text.drag_speed");
    EXPECT_NE(speed.find(L"MB/s"), std::wstring::npos) << speed;
    const std::wstring left = Value(report, L"text.drag_time_left");
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(left.rfind(L"About ", 0), 0u) << left;
    EXPECT_NE(left.find(L" s left"), std::wstring::npos) << left;
    EXPECT_EQ(Value(report, L"shown.drag_cancel"), L"1");
    EXPECT_EQ(Value(report, L"shown.drag_know"), L"0");
    EXPECT_EQ(Value(report, L"shown.drag_message"), L"0");

    // The bar's fill covers the same share of its track.
    const RECT track = Rect(report, L"drag_progress_track");
    const RECT fill = Rect(report, L"drag_progress_fill");
    // The fill's width over the track's width should be 0.40 ± 0.02, with the fill anchored at the
    // track's left edge.
    const double share = double(fill.right - fill.left) / double(track.right - track.left);
    EXPECT_NEAR(share, 0.40, 0.02);
    EXPECT_EQ(fill.left, track.left);
}

TEST_F(ProgramTest, EmptyBarBeforeTheFirstBytes)
{
    // The phone window shows the waiting title before any report. A first report of 0 bytes, type
    // 0, switches to the phone title but keeps the fill hidden and the time left unknown.
    StartProgram(false);
    Report report = program->Read();
    EXPECT_EQ(Value(report, L"state"), L"waiting");
    EXPECT_EQ(Value(report, L"text.drag_title"), En(L"IDS_DRAGPROGRESS_TITLE_WAITING"));
    EXPECT_EQ(Value(report, L"shown.drag_progress_fill"), L"0");
    Feed({{Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 0, 0)}});
    report = program->Read();
    EXPECT_EQ(Value(report, L"text.drag_title"), En(L"IDS_DRAGPROGRESS_TITLE_PHONE"));
    EXPECT_EQ(Value(report, L"text.drag_percent"), L"0%");
    EXPECT_EQ(Value(report, L"shown.drag_progress_fill"), L"0");
    EXPECT_EQ(Value(report, L"text.drag_time_left"), En(L"IDS_DRAGPROGRESS_LEFT_UNKNOWN"));
}

class ProgramCancelTest : public ProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramCancelTest, CancelPostsTheCancelToItsInstanceAndCloses)
{
    const bool isPad = GetParam();
    StartProgram(isPad);
    Feed({{Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 10 * MiB, isPad ? 1 : 0)}});
    ASSERT_TRUE(program->Click(L"drag_cancel"));
    // The cancel must go only to the served instance, addressed to its id shifted 16 bits, and the
    // program then exits with code 0.
    ASSERT_TRUE(module->WaitFor(servedModule, Msg::MSG_PROGRESS_CANCEL));
    for (const Delivery& d : module->Received()) {
        if (d.msgId == Msg::MSG_PROGRESS_CANCEL) {
            EXPECT_EQ(d.module, servedModule);
            EXPECT_EQ(d.target, servedModule << 16);
        }
    }
    EXPECT_TRUE(program->WaitExit(5s));
    EXPECT_EQ(program->ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Peers, ProgramCancelTest, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Tablet" : "Phone"); });

TEST_F(ProgramTest, ClosesShortlyAfterCompletion)
{
    StartProgram(true);
    // Both reports go in one Feed. Right after 100% the window is still up with closing 1 and
    // cancel hidden, then exits with code 0 without ever sending a cancel.
    Feed({{Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 50 * MiB)},
          {Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 100 * MiB)}});
    // Still there to be seen at 100 %, then gone on its own.
    const Report report = program->Read();
    EXPECT_EQ(Value(report, L"state"), L"complete");
    EXPECT_EQ(Value(report, L"text.drag_percent"), L"100%");
    EXPECT_EQ(Value(report, L"text.drag_title"), En(L"IDS_DRAGPROGRESS_TITLE_DONE"));
    EXPECT_EQ(Value(report, L"closing"), L"1");
    EXPECT_EQ(Value(report, L"shown.drag_cancel"), L"0");
    EXPECT_TRUE(program->WaitExit(10s));
    EXPECT_EQ(program->ExitCode(), 0u);
    for (const Delivery& d : module->Received()) {
        EXPECT_NE(d.msgId, Msg::MSG_PROGRESS_CANCEL);
    }
}

TEST_F(ProgramTest, NewTransferDuringTheCloseDelayKeepsItOpen)
{
    StartProgram(true);
    // A START during the close delay sets closing back to 0. The process must outlive a 3 s wait,
    // and a new 50 of 200 MiB report then shows 25%.
    Feed({{Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 100 * MiB)}, {Msg::MSG_PROGRESS_START, "1\n"}});
    EXPECT_EQ(Value(program->Read(), L"closing"), L"0");
    // Well past the close delay.
    EXPECT_FALSE(program->WaitExit(3s));
    Feed({{Msg::MSG_PROGRESS_PERCENT, Progress(200 * MiB, 50 * MiB)}});
    const Report report = program->Read();
    EXPECT_EQ(Value(report, L"state"), L"running");
    EXPECT_EQ(Value(report, L"text.drag_percent"), L"25%");
    EXPECT_EQ(Value(report, L"text.drag_file_finishsize"), L"50.0 MB of 200.0 MB");
}

TEST_F(ProgramTest, FailureModeStartsWithTheFailureInWordsAndOkCloses)
{
    // failMode passes DragFileFail: the window opens already failed with its message and no
    // progress area, and drag_know closes it without a cancel.
    StartProgram(false, true);
    const Report report = program->Read();
    EXPECT_EQ(Value(report, L"state"), L"failed");
    EXPECT_EQ(Value(report, L"text.drag_title"), En(L"IDS_DRAGPROGRESS_TITLE_FAILED"));
    EXPECT_EQ(Value(report, L"text.drag_message"), En(L"IDS_DRAGPROGRESS_FAILED"));
    EXPECT_EQ(Value(report, L"shown.progress_layout"), L"0");
    EXPECT_EQ(Value(report, L"shown.drag_cancel"), L"0");
    ASSERT_TRUE(program->Click(L"drag_know"));
    EXPECT_TRUE(program->WaitExit(5s));
    for (const Delivery& d : module->Received()) {
        EXPECT_NE(d.msgId, Msg::MSG_PROGRESS_CANCEL);
    }
}

TEST_F(ProgramTest, EndStatesAndNoticesInWords)
{
    struct Case {
        int32_t msgId;
        const wchar_t* state;
        const wchar_t* title;
        const wchar_t* message;
        bool progressShown;
        bool cancelShown;
    };
    const Case cases[] = {
        {Msg::MSG_PROGRESS_DRAG_ENDED, L"running", L"IDS_DRAGPROGRESS_TITLE_PAD", L"IDS_DRAGPROGRESS_DRAG_ENDED", true,
         true},
        {Msg::MSG_PROGRESS_FAIL, L"failed", L"IDS_DRAGPROGRESS_TITLE_FAILED", L"IDS_DRAGPROGRESS_FAILED", false, false},
        {Msg::MSG_PROGRESS_NO_SPACE, L"nospace", L"IDS_DRAGPROGRESS_TITLE_NOSPACE", L"IDS_DRAGPROGRESS_NOSPACE", false,
         false},
    };
    StartProgram(true);
    for (const Case& c : cases) {
        // Each case begins with START and a 30% report, so every end state is reached from a
        // running transfer.
        Feed({{Msg::MSG_PROGRESS_START, "1\n"}, {Msg::MSG_PROGRESS_PERCENT, Progress(100 * MiB, 30 * MiB)},
              {c.msgId, "1\n"}});
        const Report report = program->Read();
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.state)));
        EXPECT_EQ(Value(report, L"state"), c.state);
        EXPECT_EQ(Value(report, L"text.drag_title"), En(c.title));
        EXPECT_EQ(Value(report, L"shown.drag_message"), L"1");
        EXPECT_EQ(Value(report, L"text.drag_message"), En(c.message));
        // DRAG_ENDED keeps the progress area and cancel showing; fail and no space hide both and
        // show drag_know instead.
        EXPECT_EQ(Value(report, L"shown.progress_layout"), c.progressShown ? L"1" : L"0");
        EXPECT_EQ(Value(report, L"shown.drag_cancel"), c.cancelShown ? L"1" : L"0");
        EXPECT_EQ(Value(report, L"shown.drag_know"), c.cancelShown ? L"0" : L"1");
        // The message has room: the window grew to hold it inside the screen.
        const RECT message = Rect(report, L"drag_message");
        RECT client{};
        GetClientRect(program->Window(), &client);
        // The message's bottom must lie within the client area, so the message is not cut off.
        EXPECT_LE(message.bottom, client.bottom);
    }
    EXPECT_TRUE(program->Running());
}

struct LanguageCase {
    const wchar_t* language;
    bool isPad;
};

// Only the first character tells the languages apart: 'e' prints "en", anything else prints "zh".
void PrintTo(const LanguageCase& c, std::ostream* out)
{
    *out << (c.language[0] == L'e' ? "en" : "zh") << (c.isPad ? " tablet" : " phone");
}

namespace {

class ProgramLanguageTest : public ProgramTest, public ::testing::WithParamInterface<LanguageCase> {};

} // namespace

TEST_P(ProgramLanguageTest, EveryTextShowsWholeInEveryState)
{
    // A title cut to "Transferring files with your t..." tells the user nothing.
    const LanguageCase& c = GetParam();
    const std::string type = c.isPad ? "1" : "0";
    // The same "type\n" body names the served peer for every state message in the steps.
    const std::string pad = type + "\n";
    StartProgram(c.isPad, false, c.language);
    // The harness reads the same language's string table as the program, so expected titles match
    // the table the program uses.
    UIEx::UIStringLocale::SetLanguage(c.language);
    struct Step {
        std::vector<std::pair<int32_t, std::string>> messages;
        const wchar_t* title;
    };
    // 1073741824000 bytes is 1000 GiB and 3221225472 is 3 GiB, so the second step runs at 0.3%;
    // the last step sends sent equal to total and reaches done.
    const Step steps[] = {
        {{}, L"IDS_DRAGPROGRESS_TITLE_WAITING"},
        {{{Msg::MSG_PROGRESS_PERCENT, "1073741824000 3221225472 " + pad}},
         c.isPad ? L"IDS_DRAGPROGRESS_TITLE_PAD" : L"IDS_DRAGPROGRESS_TITLE_PHONE"},
        {{{Msg::MSG_PROGRESS_DRAG_ENDED, pad}},
         c.isPad ? L"IDS_DRAGPROGRESS_TITLE_PAD" : L"IDS_DRAGPROGRESS_TITLE_PHONE"},
        {{{Msg::MSG_PROGRESS_FAIL, pad}}, L"IDS_DRAGPROGRESS_TITLE_FAILED"},
        {{{Msg::MSG_PROGRESS_START, pad}, {Msg::MSG_PROGRESS_NO_SPACE, pad}}, L"IDS_DRAGPROGRESS_TITLE_NOSPACE"},
        {{{Msg::MSG_PROGRESS_START, pad}, {Msg::MSG_PROGRESS_PERCENT, "1073741824000 1073741824000 " + pad}},
         L"IDS_DRAGPROGRESS_TITLE_DONE"},
    };
    for (const Step& step : steps) {
        // The first step feeds nothing and checks the waiting state left by StartProgram.
        if (!step.messages.empty()) {
            Feed(step.messages);
        }
        const Report report = program->Read();
        const std::wstring title = UIEx::UIStringLocale::GetString(step.title).str();
        SCOPED_TRACE(testing::PrintToString(title));
        EXPECT_EQ(Value(report, L"text.drag_title"), title);
        size_t checked = 0;
        for (const auto& [key, value] : report) {
            // Every "fits.<id>" key must read "1". On failure the matching "text.<id>" is printed,
            // with key.substr(5) dropping the "fits." prefix.
            if (key.rfind(L"fits.", 0) == 0) {
                ++checked;
                EXPECT_EQ(value, L"1") << testing::PrintToString(key) << ": "
                                       << testing::PrintToString(Value(report, L"text." + key.substr(5)));
            }
        }
        // At least one fits key is required, so a report that measured nothing cannot pass by
        // checking nothing.
        EXPECT_GT(checked, 0u) << "the report measured no text";
    }
    // Resets this process's string-table language to empty once all steps are done.
    UIEx::UIStringLocale::SetLanguage(L"");
}

INSTANTIATE_TEST_SUITE_P(Languages, ProgramLanguageTest,
                         ::testing::Values(LanguageCase{L"en", true}, LanguageCase{L"en", false},
                                           LanguageCase{L"zh-CN", true}, LanguageCase{L"zh-CN", false}),
                         [](const auto& info) {
                             // The suite names come from the first character of the language: "en"
                             // gives English, "zh-CN" gives Chinese.
                             return std::string(info.param.language[0] == L'e' ? "English" : "Chinese") +
                                    (info.param.isPad ? "Tablet" : "Phone");
                         });
