/*
 * Tests for the QxLogger singleton: each entry reaches every registered sink and, when a log file
 * is set, is appended to it as one UTF-8 line of timestamp, level, thread id and text. The fixture
 * gives each process its own temporary folder and a sink that stores level and text under a lock;
 * TearDown removes that sink and clears the file path, since the singleton's state outlives each
 * test. Other tests cover missing folders, size-based rotation to a single .1 backup, concurrent
 * writers, an unwritable path, an empty path, sinks that log or remove themselves, and the default
 * file location.
 */
#include "QxLogger.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps the CR of a CRLF ending, which Lines then strips.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops a trailing CR so lines ending in CRLF or LF compare the same.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// "2024-05-01 12:34:56.789 ERROR [1234] text"
const std::regex LinePattern(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (INFO |ERROR) \[(\d+)\] (.*)$)");

struct Captured {
    int level;
    std::wstring text;
};

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two test processes from sharing, or deleting, each other's folder.
        folder = fs::temp_directory_path() / ("qxlogger-" + std::to_string(GetCurrentProcessId()));
        // Clears anything left by an earlier run that had the same process id.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Sinks may be called from several threads at once, hence the lock; the returned id is
        // what RemoveSink needs.
        sinkId = QxLogger::GetInstance()->AddSink([this](int level, const std::wstring& text) {
            std::lock_guard<std::mutex> guard(lock);
            captured.push_back({level, text});
        });
    }

    void TearDown() override
    {
        QxLogger::GetInstance()->RemoveSink(sinkId);
        // An empty path turns the file off, so later logging does not write into a folder about to
        // be removed.
        QxLogger::GetInstance()->SetLogFile(L"");
        std::error_code ignored;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(folder, ignored);
    }

    std::vector<Captured> Snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return captured;
    }

    fs::path folder;
    int sinkId = 0;
    std::mutex lock;
    std::vector<Captured> captured;
};

TEST_F(LoggerTest, LineReachesSinkAndFileWithTimeLevelAndThread)
{
    const fs::path file = folder / "one.log";
    QxLogger::GetInstance()->SetLogFile(file.wstring());
    EXPECT_EQ(QxLogger::GetInstance()->GetLogFile(), file.wstring());

    std::wstringstream stream;
    stream << L"[Screnix][DragDropService]DRAGDROP - state:" << 5 << L"(DragDropService::Check)";
    // The stream overload logs the stream's accumulated text, with 5 formatted into it as a digit.
    QxLogger::GetInstance()->Log(QxLogger::Error, stream);
    QxLogger::GetInstance()->Log(QxLogger::Info, std::wstring(L"second"));

    const auto seen = Snapshot();
    ASSERT_EQ(seen.size(), 2u);
    // Error reaches sinks as level 4 and Info as level 3.
    EXPECT_EQ(seen[0].level, 4);
    EXPECT_EQ(seen[0].text, L"[Screnix][DragDropService]DRAGDROP - state:5(DragDropService::Check)");
    EXPECT_EQ(seen[1].level, 3);
    EXPECT_EQ(seen[1].text, L"second");

    const auto lines = Lines(ReadAll(file));
    ASSERT_EQ(lines.size(), 2u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, LinePattern)) << lines[0];
    EXPECT_EQ(match[1].str(), "ERROR");
    // The file is read right after Log returns, so the write is expected to be complete by then;
    // the bracketed number must be the calling thread's id.
    EXPECT_EQ(match[2].str(), std::to_string(GetCurrentThreadId()));
    EXPECT_EQ(match[3].str(), "[Screnix][DragDropService]DRAGDROP - state:5(DragDropService::Check)");
    ASSERT_TRUE(std::regex_match(lines[1], match, LinePattern)) << lines[1];
    // The level field is five characters wide, so INFO carries a trailing space.
    EXPECT_EQ(match[1].str(), "INFO ");
    EXPECT_EQ(match[3].str(), "second");
}

TEST_F(LoggerTest, FileIsUtf8AndOneLinePerCall)
{
    const fs::path file = folder / "text.log";
    QxLogger::GetInstance()->SetLogFile(file.wstring());
    // The text holds non-ASCII characters and an embedded CR LF pair.
    QxLogger::GetInstance()->Log(QxLogger::Info, std::wstring(L"\u62D6\u653E caf\u00E9 \U0001F600\r\ninjected"));

    const auto lines = Lines(ReadAll(file));
    ASSERT_EQ(lines.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, LinePattern)) << lines[0];
    // The expected value is the UTF-8 form of the logged text with CR and LF each replaced by a
    // space, so the entry stays on one line.
    EXPECT_EQ(match[3].str(), "\xE6\x8B\x96\xE6\x94\xBE caf\xC3\xA9 \xF0\x9F\x98\x80  injected");
}

TEST_F(LoggerTest, CreatesMissingFolders)
{
    // Three levels of folders that do not exist yet.
    const fs::path file = folder / "a" / "b" / "c" / "deep.log";
    QxLogger::GetInstance()->SetLogFile(file.wstring());
    QxLogger::GetInstance()->Log(QxLogger::Info, std::wstring(L"made it"));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(ReadAll(file).find("made it"), std::string::npos);
}

TEST_F(LoggerTest, RotatesOnceAtTheSizeLimit)
{
    const fs::path file = folder / "rot.log";
    const fs::path rotated = folder / "rot.log.1";
    constexpr unsigned long long limit = 2000;
    // The second argument is the size limit in bytes.
    QxLogger::GetInstance()->SetLogFile(file.wstring(), limit);

    // About 80 bytes a line: several rotations' worth.
    constexpr int count = 100;
    for (int i = 0; i < count; ++i) {
        // Each line is "line N " plus 30 x's, roughly 75 bytes once time, level and thread id are
        // added, so about 25 lines fit under 2000 bytes.
        QxLogger::GetInstance()->Log(QxLogger::Info, L"line " + std::to_wstring(i) + L" " + std::wstring(30, L'x'));
    }

    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(fs::exists(rotated));
    EXPECT_LE(fs::file_size(file), limit);
    EXPECT_LE(fs::file_size(rotated), limit);
    // Only one backup is kept: each rotation replaces rot.log.1.
    EXPECT_FALSE(fs::exists(folder / "rot.log.2"));

    // The two files hold the newest lines, oldest first, without a gap.
    std::vector<std::string> lines = Lines(ReadAll(rotated));
    const auto current = Lines(ReadAll(file));
    lines.insert(lines.end(), current.begin(), current.end());
    // Two files of at most 2000 bytes hold roughly 50 of the 100 lines; the bounds only require
    // that rotation happened and that older lines were dropped.
    ASSERT_GT(lines.size(), 20u);
    ASSERT_LT(lines.size(), static_cast<size_t>(count));
    const int first = count - static_cast<int>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, LinePattern)) << lines[i];
        EXPECT_EQ(match[3].str(), "line " + std::to_string(first + static_cast<int>(i)) + " " + std::string(30, 'x'));
    }
}

TEST_F(LoggerTest, ConcurrentThreadsLoseNoLine)
{
    const fs::path file = folder / "threads.log";
    // A 64 MiB limit keeps the 2400 lines from triggering rotation, so the one file holds them
    // all.
    QxLogger::GetInstance()->SetLogFile(file.wstring(), 64ull << 20);

    constexpr int threadCount = 8;
    constexpr int perThread = 300;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &go] {
            // Threads spin until go is set so they start logging together and contend for the
            // logger.
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < perThread; ++i) {
                QxLogger::GetInstance()->Log(QxLogger::Info, L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i));
            }
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }

    std::set<std::string> expected;
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < perThread; ++i) {
            expected.insert("t" + std::to_string(t) + "-" + std::to_string(i));
        }
    }

    std::multiset<std::string> inFile;
    for (const auto& line : Lines(ReadAll(file))) {
        std::smatch match;
        // A line that fails the pattern means two writes interleaved inside one line.
        ASSERT_TRUE(std::regex_match(line, match, LinePattern)) << "torn line: " << line;
        inFile.insert(match[3].str());
    }
    // Equal sets show no line is missing; equal sizes then show none was written twice.
    EXPECT_EQ(std::set<std::string>(inFile.begin(), inFile.end()), expected);
    EXPECT_EQ(inFile.size(), expected.size());

    std::multiset<std::wstring> inSink;
    for (const auto& entry : Snapshot()) {
        inSink.insert(entry.text);
    }
    EXPECT_EQ(inSink.size(), expected.size());
    EXPECT_EQ(std::set<std::wstring>(inSink.begin(), inSink.end()).size(), expected.size());
}

TEST_F(LoggerTest, UnwritableFileStillReachesSinksAndRecovers)
{
    // A plain file where a folder should be: the log file cannot be created below it.
    const fs::path blocker = folder / "blocker";
    // The temporary ofstream is flushed and closed at the end of the statement, leaving a plain
    // file named blocker.
    std::ofstream(blocker) << "not a folder";
    QxLogger::GetInstance()->SetLogFile((blocker / "x.log").wstring());
    QxLogger::GetInstance()->Log(QxLogger::Error, std::wstring(L"still heard"));

    auto seen = Snapshot();
    // The failed file write does not keep the entry from the sink.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, L"still heard");

    const fs::path good = folder / "good.log";
    // Setting a usable path afterwards resumes file output.
    QxLogger::GetInstance()->SetLogFile(good.wstring());
    QxLogger::GetInstance()->Log(QxLogger::Info, std::wstring(L"back on disk"));
    EXPECT_NE(ReadAll(good).find("back on disk"), std::string::npos);
    EXPECT_EQ(Snapshot().size(), 2u);
}

TEST_F(LoggerTest, EmptyPathDisablesTheFile)
{
    QxLogger::GetInstance()->SetLogFile(L"");
    QxLogger::GetInstance()->Log(QxLogger::Info, std::wstring(L"sink only"));
    EXPECT_TRUE(QxLogger::GetInstance()->GetLogFile().empty());
    ASSERT_EQ(Snapshot().size(), 1u);
    // Nothing was created in the test folder, not even an empty file.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(LoggerTest, RemovedSinkIsNotCalledAndSinkMayLog)
{
    QxLogger::GetInstance()->SetLogFile(L"");
    std::atomic<int> calls{0};
    // nested is captured by reference and assigned once AddSink returns, so the sink reads the
    // real id when it runs.
    int nested = 0;
    nested = QxLogger::GetInstance()->AddSink([&](int, const std::wstring& text) {
        ++calls;
        if (text == L"outer") {
            // A sink that logs, and removes itself, must not deadlock or crash.
            QxLogger::GetInstance()->RemoveSink(nested);
            QxLogger::GetInstance()->Log(QxLogger::Info, std::wstring(L"inner"));
        }
    });
    QxLogger::GetInstance()->Log(QxLogger::Info, std::wstring(L"outer"));
    QxLogger::GetInstance()->Log(QxLogger::Info, std::wstring(L"after"));
    // One call only: neither the inner entry, logged after RemoveSink, nor "after" reaches the
    // removed sink.
    EXPECT_EQ(calls.load(), 1);

    std::vector<std::wstring> texts;
    for (const auto& entry : Snapshot()) {
        texts.push_back(entry.text);
    }
    // The fixture's sink sees the nested entry between outer and after, in call order.
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"outer", L"inner", L"after"}));
}

TEST(LoggerDefaults, DefaultFileIsUnderLocalAppData)
{
    wchar_t buffer[MAX_PATH]{};
    // Zero means the variable is missing; a value above MAX_PATH would mean it did not fit.
    ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH), 0u);
    const fs::path expected = fs::path(buffer) / "QxSuite" / "Logs" / "BasicDrag.log";

    const std::wstring marker = L"default-file-marker-" + std::to_wstring(GetCurrentProcessId());
    QxLogger::GetInstance()->Log(QxLogger::Info, marker);
    ASSERT_TRUE(fs::exists(expected));
    // equivalent compares the files on disk, so differences in how the path is spelled do not
    // matter.
    EXPECT_TRUE(fs::equivalent(QxLogger::GetInstance()->GetLogFile(), expected));
    const std::string text = ReadAll(expected);
    // Narrowing each wchar_t to char is enough here because the marker is ASCII.
    EXPECT_NE(text.find(std::string(marker.begin(), marker.end())), std::string::npos);
}

} // namespace
