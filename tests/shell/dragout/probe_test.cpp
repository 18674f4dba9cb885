/*
 * Tests IsAbleToCreatFile, which reports through its return value and its canCreate out parameter
 * whether a file can be made in a folder. Each case runs against a scratch folder made per
 * process: a writable folder, a missing folder, a file standing in the folder's place, no folder
 * at all, a user file that already has the probe's name, and a path too long for MAX_PATH. Each
 * test also checks what the call leaves behind in the folder or in the log.
 */
#include "shell/QxExScreenDropSource.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The name a user file takes in the test that plants one, so the probe meets a file it must not
// touch.
const std::wstring kProbeName = L"qxmirror_a68g2qzz155zhfbb2y7mzo72w2ku2hf7wo599coa1pw3izlkpyck9tuimukizp6c_nil";

// A fresh empty folder under the temporary folder, removed with what the test put in it.
class ProbeFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH] = {};
        // The temporary path ends in a backslash, so the folder name is appended directly.
        GetTempPathW(MAX_PATH, temp);
        dir = std::wstring(temp) + L"dragout_probe_" + std::to_wstring(GetCurrentProcessId());
        // The folder name depends only on the process id, so a folder left from an earlier run
        // with the same id is reused rather than failing SetUp.
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    void TearDown() override
    {
        WIN32_FIND_DATAW found{};
        // RemoveDirectoryW removes only an empty folder, so every file the test or the probe left
        // is deleted first.
        HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                // The "." and ".." entries are skipped.
                if (name != L"." && name != L"..") {
                    DeleteFileW((dir + L"\\" + name).c_str());
                }
            } while (FindNextFileW(find, &found));
            FindClose(find);
        }
        RemoveDirectoryW(dir.c_str());
    }
    int CountEntries()
    {
        // Returns -1 when the folder cannot be listed, so a missing folder fails an EXPECT_EQ
        // against 0 instead of passing it.
        int count = 0;
        WIN32_FIND_DATAW found{};
        HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) {
            return -1;
        }
        do {
            const std::wstring name = found.cFileName;
            count += (name != L"." && name != L"..") ? 1 : 0;
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return count;
    }
    static std::string ReadAll(const std::wstring& path)
    {
        // The file is read in binary so bytes are compared exactly; a file that cannot be opened
        // reads as an empty string.
        std::ifstream in(path.c_str(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::wstring dir;
};

TEST_F(ProbeFolder, AWritableFolderPassesAndKeepsNoProbe)
{
    bool canCreate = true;
    EXPECT_TRUE(IsAbleToCreatFile(dir.c_str(), canCreate));
    EXPECT_TRUE(canCreate);
    // The probe file was removed again, so nothing is left in the folder.
    EXPECT_EQ(CountEntries(), 0);
}

TEST_F(ProbeFolder, AFolderWhereNoFileCanBeMadeIsRefused)
{
    // A missing folder, and a file standing where the folder should be.
    const std::wstring plainFile = dir + L"\\not_a_folder";
    {
        // The temporary stream is flushed and closed at the end of this statement, so the byte is
        // on disk before the probe runs.
        std::ofstream(plainFile.c_str(), std::ios::binary) << "x";
    }
    // The first target has no existing parent, and the second is a plain file, so neither can hold
    // a new file.
    for (const std::wstring& target : {dir + L"\\missing\\deeper", plainFile}) {
        LogCapture log;
        bool canCreate = true;
        EXPECT_FALSE(IsAbleToCreatFile(target.c_str(), canCreate)) << std::string(target.begin(), target.end());
        EXPECT_FALSE(canCreate);
        EXPECT_TRUE(log.Contains(L"DRAGDROP - FilePath unable to create file"));
    }
    // Probing through the file's path leaves its content unchanged.
    EXPECT_EQ(ReadAll(plainFile), "x");
}

TEST_F(ProbeFolder, NoFolderLeavesCanCreateAlone)
{
    bool canCreate = true;
    // With an empty or null folder the call fails but keeps canCreate at the caller's true.
    EXPECT_FALSE(IsAbleToCreatFile(L"", canCreate));
    EXPECT_TRUE(canCreate);
    EXPECT_FALSE(IsAbleToCreatFile(nullptr, canCreate));
    EXPECT_TRUE(canCreate);
}

TEST_F(ProbeFolder, AUserFileNamedLikeTheProbeIsNeitherAppendedToNorDeleted)
{
    const std::wstring userFile = dir + L"\\" + kProbeName;
    {
        std::ofstream(userFile.c_str(), std::ios::binary) << "user data";
    }
    bool canCreate = true;
    EXPECT_TRUE(IsAbleToCreatFile(dir.c_str(), canCreate));
    EXPECT_TRUE(canCreate);
    EXPECT_EQ(ReadAll(userFile), "user data");
    // The user's name still refers to a file, not a folder created in its place.
    EXPECT_EQ(GetFileAttributesW(userFile.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The user's file is the only entry, so the probe left nothing of its own.
    EXPECT_EQ(CountEntries(), 1);
}

TEST_F(ProbeFolder, AnOverlongProbeIsLoggedAndStillTried)
{
    // The 200 characters, the temporary folder and the probe's own name together go past MAX_PATH
    // of 260, and the folder does not exist either, so the attempt that follows the log line
    // fails.
    const std::wstring deep = dir + L"\\" + std::wstring(200, L'd');
    LogCapture log;
    bool canCreate = true;
    EXPECT_FALSE(IsAbleToCreatFile(deep.c_str(), canCreate));
    EXPECT_TRUE(log.Contains(L"DRAGDROP - FilePath too long more than MAX_PATH"));
    EXPECT_FALSE(canCreate);
}

} // namespace
