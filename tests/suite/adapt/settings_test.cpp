// Product settings answers, end to end: each case runs a copy of this program in a
// private folder with its own QxProduct.ini (see probe_main.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using Answers = std::map<std::string, std::string>;

// A first call sizes the output and a second fills it. Empty input, or a sizing call that returns
// zero, gives an empty string.
std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(count > 0 ? count : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), count);
    return out;
}

// Each test gets a fresh private folder holding a copy of this program, so the probe reads the
// QxProduct.ini written there and writes answers.txt there.
class SettingsProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("qxsettings-" + std::to_string(GetCurrentProcessId()));
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        wchar_t self[MAX_PATH]{};
        const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        ASSERT_GT(length, 0u);
        ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
        probe = folder / "probe.exe";
        ASSERT_TRUE(CopyFileW(self, probe.c_str(), FALSE));
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void WriteSettings(const std::string& text, const char* name = "QxProduct.ini")
    {
        std::ofstream(folder / name, std::ios::binary) << text;
    }

    // Runs the probe and returns its answers; fails the test if it did not finish cleanly.
    Answers Run(const std::string& argument = {})
    {
        // The probe path is quoted so a folder with spaces stays one argument. The probe takes
        // argv[1] as the mode and argv[2] as the replacement file name.
        std::wstring command = L"\"" + probe.wstring() + L"\" --settings-probe";
        if (!argument.empty()) {
            command += L" " + Widen(argument);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into the command-line buffer, hence the non-const data(). The
        // working directory is the private folder, which the current_dir answer is checked
        // against.
        if (!CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                            &startup, &process)) {
            ADD_FAILURE() << "cannot start the probe: " << GetLastError();
            return {};
        }
        // A probe still running after a minute is killed, and the test fails on the wait result
        // instead of hanging.
        const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
        DWORD exitCode = 1;
        // The exit code is read before any termination. A probe that is still running reads as
        // STILL_ACTIVE, which fails the zero-exit check.
        GetExitCodeProcess(process.hProcess, &exitCode);
        if (waited != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 1);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(waited, WAIT_OBJECT_0);
        EXPECT_EQ(exitCode, 0u);

        Answers answers;
        std::ifstream in(folder / "answers.txt", std::ios::binary);
        std::string line;
        // Keys are split at the first '=', so values containing '=' stay whole. A repeated key
        // keeps its last value.
        while (std::getline(in, line)) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos) {
                answers[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
        return answers;
    }

    // Expected answers when no usable setting applies. Passing "after." checks the answers written
    // after a reload. at() throws if the probe wrote no such key, which fails the test.
    void ExpectDefaults(const Answers& answers, const std::string& prefix = {})
    {
        EXPECT_EQ(answers.at(prefix + "login_china"), "0");
        EXPECT_EQ(answers.at(prefix + "edition"), "standard");
        EXPECT_EQ(answers.at(prefix + "it"), "0");
        EXPECT_EQ(answers.at(prefix + "share"), "QxShare");
        EXPECT_EQ(answers.at(prefix + "limited"), "0");
    }

    fs::path folder;
    fs::path probe;
};

// Starts with a UTF-8 byte order mark and a comment line, and uses CRLF endings, spaces around
// '=', leading spaces, lower-case section and key names, and a non-ASCII share name. The expected
// answers show each of these is accepted.
const std::string FullSettings = "\xEF\xBB\xBF; product settings\r\n"
                                 "[Product]\r\n"
                                 "Edition = IT\r\n"
                                 "ShareName=\xE5\x85\xB1\xE4\xBA\xAB\r\n"
                                 "\r\n"
                                 "[properties]\r\n"
                                 "  qxloginguide = china\r\n"
                                 "ShareLimited=1\r\n";

TEST_F(SettingsProbe, DefaultsWithoutASettingsFile)
{
    const Answers answers = Run();
    ASSERT_FALSE(answers.empty());
    ExpectDefaults(answers);
    // The reported path must be QxProduct.ini beside the program even though no such file exists.
    const fs::path settingsPath = Widen(answers.at("settings_path"));
    EXPECT_EQ(settingsPath.filename(), "QxProduct.ini");
    // equivalent compares the folders as the file system sees them, not as spelled. Both paths
    // must exist for it to work.
    EXPECT_TRUE(fs::equivalent(settingsPath.parent_path(), folder));
    const std::wstring currentDir = Widen(answers.at("current_dir"));
    ASSERT_FALSE(currentDir.empty());
    EXPECT_EQ(currentDir.back(), L'\\');
    EXPECT_TRUE(fs::equivalent(fs::path(currentDir.substr(0, currentDir.size() - 1)), folder));
}

TEST_F(SettingsProbe, AnswersFromTheSettingsFile)
{
    WriteSettings(FullSettings);
    const Answers answers = Run();
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.at("login_china"), "1");
    EXPECT_EQ(answers.at("edition"), "IT");
    EXPECT_EQ(answers.at("it"), "1");
    EXPECT_EQ(answers.at("share"), "\xE5\x85\xB1\xE4\xBA\xAB");
    EXPECT_EQ(answers.at("limited"), "1");
}

TEST_F(SettingsProbe, MisplacedOrMisspelledValuesKeepTheDefaults)
{
    // Every value sits where it must not count: before any section, under [Product], under an
    // unclosed header, with different letter case, or as a share name holding a path. The repeated
    // ShareLimited is expected to keep the default too.
    WriteSettings("QXLoginGuide=china\n"
                  "[Product]\n"
                  "QXLoginGuide=china\n"
                  "ShareLimited=1\n"
                  "ShareName=..\\Escaped\n"
                  "[Properties\n"
                  "QXLoginGuide=china\n"
                  "[Properties]\n"
                  "QXLoginGuide=China\n"
                  "ShareLimited=0\n"
                  "ShareLimited=1\n");
    const Answers answers = Run();
    ASSERT_FALSE(answers.empty());
    ExpectDefaults(answers);
}

TEST_F(SettingsProbe, UnreadableContentKeepsTheDefaults)
{
    // Valid lines inside a file far too large to be a settings file, then pure noise.
    WriteSettings("[Properties]\nQXLoginGuide=china\nShareLimited=1\n;" + std::string(400 * 1024, 'x') + "\n");
    ExpectDefaults(Run());

    // Fixed byte noise that includes zero bytes. Since 131 is odd, every byte value occurs, so the
    // input is the same on every run.
    std::string noise(4096, '\0');
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    }
    WriteSettings(noise);
    ExpectDefaults(Run());
}

TEST_F(SettingsProbe, ReloadReadsTheFileAgain)
{
    WriteSettings(FullSettings, "next.ini");
    // The probe answers once with no settings file, then moves next.ini into place and answers
    // again after Reload under the "after." keys.
    const Answers answers = Run("next.ini");
    ASSERT_FALSE(answers.empty());
    ExpectDefaults(answers);
    EXPECT_EQ(answers.at("after.login_china"), "1");
    EXPECT_EQ(answers.at("after.limited"), "1");
    EXPECT_EQ(answers.at("after.edition"), "IT");

    // This run starts with the QxProduct.ini the previous run moved into place, so its first
    // answers come from that file. Deleting the file must bring Reload back to the defaults.
    const Answers removed = Run("-");
    ASSERT_FALSE(removed.empty());
    EXPECT_EQ(removed.at("login_china"), "1");
    ExpectDefaults(removed, "after.");
}

} // namespace
