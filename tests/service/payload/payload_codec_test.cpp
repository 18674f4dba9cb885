// Token encodings: the Base64 wrapper, text and name lists.
#include "messages/Payload.h"

#include "QxLogger.h"
#include "platform/StringConv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Collects the composed log lines for the life of the test.
class LogCapture {
public:
    // Tests Payload's token encodings: the Base64 wrapper and its error log, UTF-8 text tokens,
    // '|'-joined name lists, the UTF-8 byte limit for text, leaf-name splitting and the block-size
    // fallback. LogCapture adds a sink to the shared QxLogger for the life of one test and removes
    // it in its destructor. A test therefore creates it before the call under test and reads the
    // collected level and text pairs afterward. The sink appends under a mutex, and Lines returns
    // a copy under the same lock, so reading never races with a sink call still in progress.
    LogCapture()
    {
        QxLogger::GetInstance()->SetLogFile(L"");
        // AddSink returns an id, and the destructor needs that id to remove this sink again.
        id = QxLogger::GetInstance()->AddSink([this](int level, const std::wstring& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back({level, line});
        });
    }
    // The sink's lambda captures this, so it has to be removed before the members it writes to are
    // destroyed.
    ~LogCapture() { QxLogger::GetInstance()->RemoveSink(id); }

    struct Line {
        int level;
        std::wstring text;
    };
    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::vector<Line> lines;
    int id = 0;
};

// Empty input returns an empty string and produces exactly one log line, at level 4, with this
// fixed text.
TEST(PayloadBase64, EmptyInputLogsErrorAndGivesNothing)
{
    LogCapture log;
    EXPECT_EQ(Payload::Base64Decode(""), "");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 4);
    EXPECT_EQ(lines[0].text,
              L"[Screnix][DragDropService]Base64Decode input str nullptr(DragDropService::Base64Decode)");
}

TEST(PayloadBase64, ValidInputDecodesWithoutLogging)
{
    LogCapture log;
    EXPECT_EQ(Payload::Base64Decode("YS50eHR8Yi50eHQ="), "a.txt|b.txt");
    EXPECT_TRUE(log.Lines().empty());
}

TEST(PayloadBase64, BinaryBytesRoundTrip)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    // The length 3 is given explicitly because a plain literal would stop at its first NUL and
    // drop the embedded zero bytes.
    bytes += std::string("\0\0\xff", 3);
    const std::string encoded = Payload::Base64Encode(bytes);
    // Tokens are separated by spaces and newlines on the wire, so the encoding must contain
    // neither.
    EXPECT_EQ(encoded.find_first_of(" \r\n"), std::string::npos);
    EXPECT_EQ(Payload::Base64Decode(encoded), bytes);
}

// DecodeText maps both the placeholder token and empty input to an empty wide string. This is
// unlike the body parsers, which keep "=" as read.
TEST(PayloadBase64, PlaceholderAndEmptyDecodeToNothing)
{
    EXPECT_EQ(Payload::Base64Encode(""), "");
    EXPECT_EQ(Payload::DecodeText(Payload::placeholderToken), L"");
    EXPECT_EQ(Payload::DecodeText(""), L"");
}

struct TextCase {
    std::wstring text;
    std::string base64;
};

class PayloadTextEncoding : public ::testing::TestWithParam<TextCase> {};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.base64; }

TEST_P(PayloadTextEncoding, EncodesUtf8AsBase64AndBack)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(Payload::EncodeText(c.text), c.base64);
    EXPECT_EQ(Payload::DecodeText(c.base64), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, PayloadTextEncoding,
                         ::testing::Values(TextCase{L"b.txt", "Yi50eHQ="}, TextCase{L"text", "dGV4dA=="},
                                           TextCase{L"\u62a5\u544a.txt", "5oql5ZGKLnR4dA=="},
                                           TextCase{L"\u00dcbung|\u65e5\u672c.doc", "w5xidW5nfOaXpeacrC5kb2M="}));

struct LimitCase {
    const char* label;
    std::wstring text;
    bool fits;
};

class PayloadTextLimit : public ::testing::TestWithParam<LimitCase> {};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

// IsTextWithinLimit takes a byte count, so the text is converted to UTF-8 first. The cases put the
// inclusive limit at 102400 bytes: 34133 three-byte characters make 102399 bytes and fit, 34134
// make 102402 and do not, and 102398 ASCII characters plus one two-byte character make exactly
// 102400.
TEST_P(PayloadTextLimit, CountsUtf8BytesNotCharacters)
{
    const LimitCase& c = GetParam();
    const std::string utf8 = StringConv::WideToUtf8(c.text);
    EXPECT_EQ(Payload::IsTextWithinLimit(utf8.size()), c.fits) << c.label << " utf8 bytes " << utf8.size();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PayloadTextLimit,
    ::testing::Values(LimitCase{"ascii 102400", std::wstring(102400, L'x'), true},
                      LimitCase{"ascii 102401", std::wstring(102401, L'x'), false},
                      LimitCase{"3-byte x 34133", std::wstring(34133, L'\u4e2d'), true},
                      LimitCase{"3-byte x 34134", std::wstring(34134, L'\u4e2d'), false},
                      LimitCase{"102398 ascii + one 2-byte", std::wstring(102398, L'x') + L"\u00fc", true},
                      LimitCase{"102399 ascii + one 2-byte", std::wstring(102399, L'x') + L"\u00fc", false}));

TEST(PayloadLeafName, SplitsOnlyAtBackslash)
{
    // Only backslash splits a path. A trailing backslash gives an empty leaf, forward slashes are
    // left inside the leaf, and a UNC path yields its last part.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"C:\\a\\b.txt", L"b.txt"}, {L"b.txt", L"b.txt"},           {L"C:\\a\\", L""},
        {L"", L""},                  {L"C:/a/b.txt", L"C:/a/b.txt"}, {L"\\\\srv\\share\\\u62a5.doc", L"\u62a5.doc"},
    };
    for (const auto& [path, leaf] : cases) {
        // The wide path is narrowed one character at a time only to label a failure, so non-ASCII
        // characters are not shown correctly in that message.
        EXPECT_EQ(Payload::LeafName(path), leaf) << std::string(path.begin(), path.end());
    }
}

TEST(PayloadNames, JoinWritesUtf8WithSeparatorsOnlyBetween)
{
    EXPECT_EQ(Payload::JoinNames({}), "");
    EXPECT_EQ(Payload::JoinNames({L"a.txt"}), "a.txt");
    EXPECT_EQ(Payload::Base64Encode(Payload::JoinNames({L"a.txt", L"b.txt"})), "YS50eHR8Yi50eHQ=");
    // Separators appear only between names, and each name is written as UTF-8 bytes, not as wide
    // characters.
    EXPECT_EQ(Payload::JoinNames({L"\u00dcbung", L"\u65e5\u672c.doc"}), "\xc3\x9c" "bung|\xe6\x97\xa5\xe6\x9c\xac.doc");
}

TEST(PayloadNames, SplitTable)
{
    const std::vector<std::pair<std::string, std::vector<std::wstring>>> cases = {
        {"", {}},
        {"a.txt", {L"a.txt"}},
        {"a.txt|..\\x.txt|b.txt", {L"a.txt", L"..\\x.txt", L"b.txt"}},
        {"|a||b|", {L"a", L"b"}},
        {"\xc3\x9c" "bung|\xe6\x97\xa5\xe6\x9c\xac.doc", {L"\u00dcbung", L"\u65e5\u672c.doc"}},
    };
    for (const auto& [joined, names] : cases) {
        EXPECT_EQ(Payload::SplitNames(joined), names) << joined;
    }
}

TEST(PayloadNames, NonLatinListSurvivesTheWholeTokenPath)
{
    const std::vector<std::wstring> names = {L"\u62a5\u544a.txt", L"\u00dcbung.doc", L"plain.bin"};
    const std::string token = Payload::Base64Encode(Payload::JoinNames(names));
    EXPECT_EQ(Payload::SplitNames(Payload::Base64Decode(token)), names);
}

TEST(PayloadBlockSize, OutOfRangeFallsBackToDefault)
{
    // Values from 1 to 1048576 inclusive are kept as given. Zero, negative values and anything
    // above 1048576 fall back to 1048576.
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {0, 1048576},     {-5, 1048576}, {2000000, 1048576}, {1048577, 1048576},
        {1048576, 1048576}, {65536, 65536}, {512, 512},       {1, 1},
    };
    for (const auto& [given, used] : cases) {
        EXPECT_EQ(Payload::EffectiveBlockSize(given), used) << given;
    }
}

} // namespace
