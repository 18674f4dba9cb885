/*
 * Tests DE::DeleteDirectory and DE::DirectoryExists on real folders in the temp directory. The
 * DeleteDirectoryTest fixture builds a unique root holding a "cache" tree to delete and an
 * "outside" sibling that must survive. Some tests place a directory link inside the tree, or use a
 * link as the path itself, then check that deletion never reaches the link's target. Links are
 * made by trying a junction, then a Win32 symbolic link, then, under Wine, a host symbolic link
 * made by the host's ln. Every link made is recorded and removed in TearDown before the root is
 * cleared.
 */
#include "QxFileUtil.h"

#include "platform/Scoped.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& text)
{
    // Writes the bytes unchanged; the temporary stream is flushed and closed when the statement
    // ends.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const fs::path& path)
{
    // Any kind of entry counts, whether file, folder or link, even a link whose target is gone.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}


// Mount-point layout of the reparse data (the SDK keeps this struct in a driver header).
struct MountPointData {
    // The first three fields form the 8-byte header that DeviceIoControl's size adds to
    // ReparseDataLength; the four offset and length fields that follow make the 8 added inside
    // ReparseDataLength.
    DWORD ReparseTag;
    WORD ReparseDataLength;
    WORD Reserved;
    WORD SubstituteNameOffset;
    WORD SubstituteNameLength;
    WORD PrintNameOffset;
    WORD PrintNameLength;
    WCHAR PathBuffer[2048];
};

bool CreateJunction(const fs::path& link, const fs::path& target)
{
    // A junction is an empty directory that carries mount-point reparse data, so the directory
    // must exist first.
    if (!CreateDirectoryW(link.c_str(), nullptr)) {
        return false;
    }
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const std::wstring print = target.wstring();
    MountPointData data{};
    data.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    // The substitute name starts at offset 0 and the print name starts after it and its NUL, since
    // both memcpy calls copy the terminator.
    data.SubstituteNameLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    data.PrintNameOffset = static_cast<WORD>(data.SubstituteNameLength + sizeof(wchar_t));
    data.PrintNameLength = static_cast<WORD>(print.size() * sizeof(wchar_t));
    std::memcpy(data.PathBuffer, substitute.c_str(), data.SubstituteNameLength + sizeof(wchar_t));
    std::memcpy(reinterpret_cast<char*>(data.PathBuffer) + data.PrintNameOffset, print.c_str(),
                data.PrintNameLength + sizeof(wchar_t));
    // For a 4-character target such as "C:\t": the substitute is 8 characters (16 bytes),
    // PrintNameOffset is 18, PrintNameLength is 8, so ReparseDataLength is 8 + 18 + 8 + 2 = 36 and
    // 44 bytes are sent.
    data.ReparseDataLength = static_cast<WORD>(8 + data.PrintNameOffset + data.PrintNameLength + sizeof(wchar_t));
    // A directory can be opened only with backup semantics, and OPEN_REPARSE_POINT makes the
    // handle refer to the directory itself.
    UniqueFileHandle handle(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD returned = 0;
    const bool made = handle.Get() != INVALID_HANDLE_VALUE
                      && DeviceIoControl(handle.Get(), FSCTL_SET_REPARSE_POINT, &data, 8 + data.ReparseDataLength,
                                         nullptr, 0, &returned, nullptr);
    // Closes the handle before the directory may be removed, so the removal below does not meet an
    // open handle.
    handle.Reset();
    if (!made) {
        // On failure the plain directory is removed, so the next link method in
        // CreateDirectoryLink can use the same path.
        RemoveDirectoryW(link.c_str());
    }
    return made;
}

// Under Wine, links are host symbolic links, which only the host's tools make or remove.
std::string HostPath(const fs::path& path)
{
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // This export is present only under Wine; elsewhere the empty result makes CreateHostSymlink
    // give up without running anything.
    if (toUnix == nullptr) {
        return {};
    }
    char* name = toUnix(path.c_str());
    std::string result = name ? name : "";
    // The returned name is released on the process heap whether or not it was null.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Wine hands back no usable process handle for a host program, so the caller's
// condition is polled instead of waiting for the program to end.
template <typename Done>
bool RunHostTool(const std::wstring& tool, const std::string& arguments, Done done)
{
    // Outside Wine the host tool path does not exist, so this returns false at once.
    if (!Exists(tool)) {
        return false;
    }
    // Each byte of `arguments` becomes one wide character.
    std::wstring command = L"\"" + tool + L"\" " + std::wstring(arguments.begin(), arguments.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(tool.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "cannot start %ls (error %lu)\n", tool.c_str(), GetLastError());
        return false;
    }
    // These wrappers close the process and thread handles on every return path, since the process
    // is never waited on.
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    // Checks up to 500 times at 20 ms intervals, about 10 seconds, with one last check after the
    // final sleep.
    for (int i = 0; i < 500; ++i) {
        if (done()) {
            return true;
        }
        Sleep(20);
    }
    return done();
}

bool IsLink(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Junctions and symbolic links both carry the reparse-point attribute, so this recognises any
    // link kind made here.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool CreateHostSymlink(const fs::path& link, const fs::path& target)
{
    const std::string from = HostPath(target);
    const std::string to = HostPath(link);
    // The link counts as made only once Win32 sees a reparse point at `link`.
    return !from.empty() && !to.empty()
           && RunHostTool(L"Z:\\bin\\ln", "-s \"" + from + "\" \"" + to + "\"", [&] { return IsLink(link); });
}

enum class LinkKind { None, Junction, Symlink, HostSymlink };

// Returns which method succeeded, so DropLink can later remove the link the same way it was made.
LinkKind CreateDirectoryLink(const fs::path& link, const fs::path& target)
{
    if (CreateJunction(link, target)) {
        return LinkKind::Junction;
    }
    // The unprivileged flag allows creation without elevation where developer mode permits it.
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        // Some platforms report success without making anything.
        if (IsLink(link)) {
            return LinkKind::Symlink;
        }
    }
    return CreateHostSymlink(link, target) ? LinkKind::HostSymlink : LinkKind::None;
}

// Removes a link left behind by a test without touching its target.
void DropLink(const fs::path& link, LinkKind kind)
{
    if (kind == LinkKind::HostSymlink) {
        // Also when it dangles (its target gone), which Win32 cannot see.
        RunHostTool(L"Z:\\bin\\rm", "-f \"" + HostPath(link) + "\"", [&] { return !Exists(link); });
    } else if (Exists(link)) {
        // RemoveDirectoryW removes the link entry only; the target's contents stay.
        RemoveDirectoryW(link.c_str());
    }
}

// Each test gets a fresh root, so leftovers from one test cannot change another's result.
class DeleteDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Adding the process id and tick count keeps concurrent or repeated runs from sharing a
        // root.
        root = fs::temp_directory_path() / ("qxdelete-" + std::to_string(GetCurrentProcessId()) + "-"
                                            + std::to_string(GetTickCount64()));
        tree = root / "cache";
        outside = root / "outside";
        fs::create_directories(tree);
        fs::create_directories(outside);
    }

    void TearDown() override
    {
        // Links are dropped first so that the walk and remove_all below meet no link into
        // `outside`.
        for (const auto& link : links) {
            DropLink(link.first, link.second);
        }
        // Clears attributes on whatever a failed test left behind, since read-only entries can
        // stop remove_all; error codes keep teardown from throwing.
        ClearReadOnlyBelow(root);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static void ClearReadOnlyBelow(const fs::path& folder)
    {
        std::error_code error;
        // Stops quietly on the first error instead of throwing, since teardown must always finish.
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (it->is_symlink()) {
                // Does not descend into a symbolic link, so attributes outside the tree are left
                // alone.
                it.disable_recursion_pending();
            }
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }

    LinkKind MakeLink(const fs::path& link, const fs::path& target)
    {
        const LinkKind kind = CreateDirectoryLink(link, target);
        if (kind != LinkKind::None) {
            // Only links that were actually made are recorded, so TearDown removes nothing it did
            // not create.
            links.emplace_back(link, kind);
        }
        return kind;
    }

    // Whatever stays of the tree may only be the links (which some platforms cannot
    // remove) and the folders holding them.
    void ExpectOnlyLinksLeft(bool deleted)
    {
        // DeleteDirectory's result must match what happened: true only if the tree is gone.
        EXPECT_EQ(deleted, !Exists(tree));
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(tree, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            const DWORD attributes = GetFileAttributesW(it->path().c_str());
            // A surviving link is allowed, and its target is not walked, since that lies outside
            // the tree.
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                it.disable_recursion_pending();
                continue;
            }
            // Any file, or anything other than a folder holding links, means deletion missed
            // something.
            EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << "left behind: " << it->path().string();
        }
    }

    fs::path root;
    fs::path tree;
    fs::path outside;
    // Each link made, paired with how it was made, for DropLink in TearDown.
    std::vector<std::pair<fs::path, LinkKind>> links;
};

TEST_F(DeleteDirectoryTest, RemovesNestedTreeWithReadOnlyAndHiddenEntries)
{
    fs::create_directories(tree / "a" / "b" / "c");
    WriteFile(tree / "top.txt", "top");
    WriteFile(tree / "a" / "b" / "c" / "deep.bin", std::string(100000, 'z'));
    WriteFile(tree / "a" / "readonly.txt", "ro");
    ASSERT_TRUE(SetFileAttributesW((tree / "a" / "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    WriteFile(tree / "a" / "b" / "hidden.txt", "h");
    ASSERT_TRUE(SetFileAttributesW((tree / "a" / "b" / "hidden.txt").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
    fs::create_directories(tree / "rodir");
    WriteFile(tree / "rodir" / "inside.txt", "x");
    ASSERT_TRUE(SetFileAttributesW((tree / "rodir").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
    ASSERT_TRUE(SetFileAttributesW(tree.c_str(), FILE_ATTRIBUTE_HIDDEN));

    // The trailing backslash must be accepted as naming the same folder.
    EXPECT_TRUE(DE::DeleteDirectory(tree.wstring() + L"\\"));
    EXPECT_FALSE(Exists(tree));
    // The sibling folder must be untouched.
    EXPECT_TRUE(Exists(outside));
}

TEST_F(DeleteDirectoryTest, AnsweredForPathsThatAreNotFolders)
{
    WriteFile(root / "plain.txt", "keep");
    struct Case {
        std::wstring path;
        bool result;
    };
    // An unused drive letter: a root must be refused before anything else is looked at.
    wchar_t drive = L'\0';
    const DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
        // Bit (letter - 'A') marks a drive in use, for example 'Q' is bit 16; the first unset
        // letter from Q to Y is taken.
        if (!(used & (1u << (letter - L'A')))) {
            drive = letter;
            break;
        }
    }
    ASSERT_NE(drive, L'\0');
    // A missing path counts as already deleted, while an empty path, a file and a drive root are
    // refused.
    const Case cases[] = {
        {L"", false},
        {(root / "missing").wstring(), true},
        {(root / "plain.txt").wstring(), false},
        {std::wstring(1, drive) + L":\\", false},
        {std::wstring(1, drive) + L":", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DE::DeleteDirectory(c.path), c.result) << fs::path(c.path).string();
    }
    // Refusing the file path must leave its contents unchanged.
    EXPECT_EQ(ReadFile(root / "plain.txt"), "keep");
}

TEST_F(DeleteDirectoryTest, FileInUseMakesItFailAndTheRestIsRemoved)
{
    fs::create_directories(tree / "busy");
    WriteFile(tree / "busy" / "open.txt", "in use");
    WriteFile(tree / "free.txt", "free");
    // Sharing only reading blocks deletion for as long as this handle is open.
    UniqueFileHandle open(CreateFileW((tree / "busy" / "open.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(open.Get(), INVALID_HANDLE_VALUE);

    // Deletion goes on past the busy file: it fails overall, yet free.txt is removed.
    EXPECT_FALSE(DE::DeleteDirectory(tree.wstring()));
    EXPECT_TRUE(Exists(tree / "busy" / "open.txt"));
    EXPECT_FALSE(Exists(tree / "free.txt"));

    open.Reset();
    // Once the handle is closed, a second call finishes the remaining tree.
    EXPECT_TRUE(DE::DeleteDirectory(tree.wstring()));
    EXPECT_FALSE(Exists(tree));
}

TEST_F(DeleteDirectoryTest, LinkInsideIsNotFollowed)
{
    WriteFile(outside / "precious.txt", "user data");
    fs::create_directories(outside / "sub");
    WriteFile(outside / "sub" / "more.txt", "more");
    fs::create_directories(tree / "nested");
    WriteFile(tree / "nested" / "cached.txt", "cached");
    if (MakeLink(tree / "nested" / "escape", outside) == LinkKind::None) {
        GTEST_SKIP() << "this platform can make neither a junction nor a symbolic link";
    }
    // Reading through the link shows the link really reaches `outside` before deletion is tried.
    ASSERT_EQ(ReadFile(tree / "nested" / "escape" / "precious.txt"), "user data");

    const bool deleted = DE::DeleteDirectory(tree.wstring());

    EXPECT_EQ(ReadFile(outside / "precious.txt"), "user data");
    EXPECT_EQ(ReadFile(outside / "sub" / "more.txt"), "more");
    // Ordinary files beside the link must still be deleted.
    EXPECT_FALSE(Exists(tree / "nested" / "cached.txt"));
    ExpectOnlyLinksLeft(deleted);
}

TEST_F(DeleteDirectoryTest, LinkToEmptyFolderKeepsTheFolder)
{
    fs::create_directories(outside / "empty");
    if (MakeLink(tree / "toempty", outside / "empty") == LinkKind::None) {
        GTEST_SKIP() << "this platform can make neither a junction nor a symbolic link";
    }
    const bool deleted = DE::DeleteDirectory(tree.wstring());
    // The empty target folder must survive, so removing the link must not remove what it points
    // to.
    EXPECT_TRUE(fs::is_directory(outside / "empty"));
    ExpectOnlyLinksLeft(deleted);
}

TEST_F(DeleteDirectoryTest, PathThatIsItselfALinkLeavesTheTargetAlone)
{
    WriteFile(outside / "precious.txt", "user data");
    const fs::path link = root / "cachelink";
    if (MakeLink(link, outside) == LinkKind::None) {
        GTEST_SKIP() << "this platform can make neither a junction nor a symbolic link";
    }
    const bool deleted = DE::DeleteDirectory(link.wstring());
    // When the path itself is a link, only the link may go, whether or not the call removes it.
    EXPECT_EQ(deleted, !Exists(link));
    EXPECT_EQ(ReadFile(outside / "precious.txt"), "user data");
}

TEST(DirectoryExists, AnswersOnlyForFolders)
{
    // Uses its own folder outside the fixture, since only existence checks are needed.
    const fs::path folder = fs::temp_directory_path() / ("qxexists-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    WriteFile(folder / "file.txt", "x");
    EXPECT_TRUE(DE::DirectoryExists(folder.wstring()));
    // A trailing backslash must not change the answer.
    EXPECT_TRUE(DE::DirectoryExists(folder.wstring() + L"\\"));
    EXPECT_FALSE(DE::DirectoryExists((folder / "file.txt").wstring()));
    EXPECT_FALSE(DE::DirectoryExists((folder / "missing").wstring()));
    EXPECT_FALSE(DE::DirectoryExists(L""));
    fs::remove_all(folder);
}

} // namespace
