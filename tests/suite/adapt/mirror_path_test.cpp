/*
 * Checks FileInfo::GetQxMirrorPath against the real LOCALAPPDATA folder. Each test uses a share
 * name unique to the process. The fixture removes the matching folder before and after each test,
 * so a leftover folder from an earlier run cannot make a creation check pass. The tests expect a
 * backslash-terminated path under QxSuite\Mirror. They expect the folder to be created only when
 * the second argument is true, and an empty result for any name that is not one plain folder name.
 */
#include "QxFileUtil.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path LocalAppData()
{
    wchar_t buffer[MAX_PATH]{};
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
    // A zero length means the variable is unset. A length of MAX_PATH or more is the buffer size
    // the call would need, so the buffer holds nothing usable. Both cases give an empty path,
    // which SetUp rejects.
    return length > 0 && length < MAX_PATH ? fs::path(buffer) : fs::path();
}

class MirrorPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = LocalAppData();
        ASSERT_FALSE(base.empty());
        // Appending the process id keeps test processes that run at the same time out of each
        // other's folder.
        share = L"QxTestShare" + std::to_wstring(GetCurrentProcessId());
        folder = base / "QxSuite" / "Mirror" / share;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path base;
    std::wstring share;
    fs::path folder;
};

TEST_F(MirrorPathTest, NamesTheFolderAndCreatesItOnlyWhenAsked)
{
    const std::wstring path = FileInfo::GetQxMirrorPath(share, false);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), L'\\');
    // The trailing backslash is dropped so the comparison is against the folder path itself.
    EXPECT_EQ(fs::path(path.substr(0, path.size() - 1)), folder);
    EXPECT_FALSE(fs::exists(folder));

    const std::wstring created = FileInfo::GetQxMirrorPath(share, true);
    EXPECT_EQ(created, path);
    EXPECT_TRUE(fs::is_directory(folder));

    // Asking again with an existing folder is fine.
    EXPECT_EQ(FileInfo::GetQxMirrorPath(share, true), path);
}

TEST_F(MirrorPathTest, RefusesNamesThatAreNotOneSafeFolder)
{
    const std::wstring unsafe[] = {
        L"", L".", L"..", L"..\\Escaped", L"../Escaped", L"a\\b", L"a/b", L"C:", L"C:\\x", L"x:stream",
        L"\\\\server\\share", L"CON", L"con", L"nul.txt", L"COM1", L"lpt9.log", L"AUX ", L"trail.", L"trail ",
        L" lead", L"a*b", L"a?b", L"a<b", L"a>b", L"a|b", L"quo\"te", L"tab\tname", L"new\nline",
        std::wstring(256, L'n'),
    };
    for (const auto& name : unsafe) {
        EXPECT_EQ(FileInfo::GetQxMirrorPath(name, true), L"") << fs::path(name).string();
    }
    // These are where the names "..\Escaped" and "a\b" would land if they escaped or nested, so
    // neither may exist afterwards.
    EXPECT_FALSE(fs::exists(base / "QxSuite" / "Escaped"));
    EXPECT_FALSE(fs::exists(base / "QxSuite" / "Mirror" / "a"));
}

TEST_F(MirrorPathTest, AcceptsOrdinaryNames)
{
    const std::wstring safe[] = {L"QxShare", L"\u5171\u4EAB", L"name.with.dots", L"CONSOLE", L"COM10", L"a b",
                                 std::wstring(255, L'n')};
    for (const auto& name : safe) {
        const std::wstring path = FileInfo::GetQxMirrorPath(name, false);
        // The trailing backslash makes parent_path return the share folder itself, so its filename
        // must equal the name given.
        EXPECT_EQ(fs::path(path).parent_path().filename().wstring(), name);
    }
}

} // namespace
