// The peer's list end: relays, hash, free space, block size and the names that become
// cache paths.
#include "IncomingFixture.h"

#include "messages/MessageIds.h"

#include <fstream>

namespace {

// A private folder under the temporary folder, removed with what it holds.
class TempDir {
public:
    // The folder name joins the process id and the tick count. A failed create is not reported.
    TempDir()
    {
        wchar_t base[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, base);
        path = std::wstring(base) + L"incoming-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64());
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~TempDir() { Remove(path); }
    // Removal is depth first: each file loses its attributes before deletion, since read-only
    // files refuse DeleteFileW, and the emptied folder goes last. Errors are ignored.
    static void Remove(const std::wstring& dir)
    {
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                // The listing includes these two entries, and recursing into them would climb out
                // of the folder.
                if (name == L"." || name == L"..") {
                    continue;
                }
                const std::wstring full = dir + L"\\" + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    Remove(full);
                } else {
                    SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(full.c_str());
                }
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(dir.c_str());
    }
    std::wstring path;
};

void WriteFile(const std::wstring& path, const std::string& content)
{
    // Binary mode writes the bytes as given, with no newline translation.
    std::ofstream out(path.c_str(), std::ios::binary);
    out << content;
}

// This returns true for folders as well as files.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

class IncomingListEnd : public IncomingFixture {
protected:
    // A service that is waiting for the list end of drag 21 after a drop into `dir`.
    std::shared_ptr<DragDropService> Ready(uint32_t isPad, uint32_t networkType, const std::wstring& dir,
                                           bool async)
    {
        std::shared_ptr<DragDropService> service = Begin(isPad, networkType);
        if (service) {
            // 21 is the hash recorded at the drop. The list ends below carry it unless they test a
            // mismatch.
            service->stopShareDragStateAtDrop = 21;
            service->dragState = PeerFileDragging;
            service->asyncMode = async;
            // The event is reset so EventSignalled reports only what this test's list end did.
            ResetEvent(service->getFileEvent.Get());
            std::lock_guard<std::mutex> guard(service->dataLock);
            service->receiveDir = dir;
            service->cacheDir = cache.path;
        }
        return service;
    }

    bool EventSignalled(DragDropService& service)
    {
        // A zero timeout polls the event without waiting.
        return WaitForSingleObject(service.getFileEvent.Get(), 0) == WAIT_OBJECT_0;
    }

    // cache backs the service's cacheDir, and user serves as the receive folder.
    TempDir cache;
    TempDir user;
};

TEST_F(IncomingListEnd, RelayedWhenTheDragEndedElsewhere)
{
    // The fields are, in order: notify type 2 (list end), hash 21, sequence 0, names, total 100,
    // shadow, block size 4096, then 1 and the info.
    const std::string body = FileBody(2, 21, 0, B64Names(L"a.txt"), 100, "=", 4096, 1, "info");
    const std::string relay = B64Names(L"a.txt") + " 100 4096 1 info\n";
    {
        std::shared_ptr<DragDropService> service = Ready(1, 0, user.path, false);
        ASSERT_NE(service, nullptr);
        // Coming straight from the PC, the list is relayed to the pad and no transfer starts.
        service->justTransitFromPC = true;
        service->OnDragFileReceived(body);
        EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_NOTIFY_PAD, Msg::MSG_NOTIFY_DRAG_TRANSFER, relay, false}}));
        EXPECT_TRUE(EngineCommands().empty());
        DragDropService::Teardown();
    }
    posts.clear();
    engineLog->entries.clear();
    {
        std::shared_ptr<DragDropService> service = Ready(1, 0, user.path, false);
        ASSERT_NE(service, nullptr);
        // After a mirror drop, one post goes to the aux target. Unsafe names are skipped here
        // rather than refusing the whole list.
        service->mirrorDropSucceeded = true;
        // 5000 characters is above the 255 that IsSafeLeafName accepts.
        const std::wstring longName(5000, L'n');
        service->OnDragFileReceived(FileBody(2, 21, 0, B64Names(L"a.txt|..\\x.txt|" + longName + L"|b/../c"), 100,
                                             "=", 4096, 1, "info"));
        EXPECT_EQ(Posts().size(), 1u);
        EXPECT_EQ(Posts().at(0).target, Msg::TARGET_NOTIFY_AUX);
        std::lock_guard<std::mutex> guard(service->dataLock);
        // Only plain leaf names: a parent step, a path or an over-long name is left out.
        EXPECT_EQ(service->cachedFilePaths, (std::vector<std::wstring>{L"a.txt"}));
        EXPECT_TRUE(EngineCommands().empty());
    }
}

TEST_F(IncomingListEnd, ForeignHashReleasesTheDropAndStartsNothing)
{
    std::shared_ptr<DragDropService> service = Ready(1, 0, user.path, true);
    ASSERT_NE(service, nullptr);
    // Free space is ample, so only the hash decides.
    disk->SetFree(true, 1ull << 40);
    LogCapture log;
    service->OnDragFileReceived(FileBody(2, 22, 0, B64Names(L"a.txt"), 10, "="));
    // The list is compared with the hash recorded at the drop, 21.
    EXPECT_TRUE(log.Has(3, LogLine(L"DRAGDROP - get hash 22 should be 21 return!", L"OnDragFileReceivedFileListEndEx")));
    // A refused list end still signals the event and leaves async mode, so a waiting drop returns.
    EXPECT_TRUE(EventSignalled(*service));
    EXPECT_FALSE(service->asyncMode);
    EXPECT_TRUE(EngineCommands().empty());
}

TEST_F(IncomingListEnd, FreeSpaceMustExceedTheTotal)
{
    struct Case {
        bool known;
        uint64_t free;
        int64_t total;
        bool accepted;
    };
    // Free space must be strictly greater than the total: 1000 free is refused for a total of 1000
    // but accepted for 999. Unknown free space is refused at any size. A total of -1 becomes
    // 2^64-1 once unsigned and fits nowhere.
    const Case cases[] = {{true, 1000, 1000, false}, {true, 1000, 999, true}, {false, 1u << 30, 1, false},
                          {true, 1u << 30, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.known << " " << c.free << " " << c.total);
        std::shared_ptr<DragDropService> service = Ready(0, 0, L"Q:\\drop", true);
        ASSERT_NE(service, nullptr);
        disk->SetFree(c.known, c.free);
        posts.clear();
        NoSpaceCalls().clear();
        engineLog->entries.clear();
        LogCapture log;

        service->OnDragFileReceived(FileBody(2, 21, 0, B64Names(L"a.txt"), c.total, "="));

        // Only the drive part of Q:\drop is queried.
        EXPECT_EQ(disk->AskedPath(), L"Q:");
        // The total is stored before the check, so it holds even when the list is refused.
        EXPECT_EQ(service->receiveTotalSize.load(), static_cast<uint64_t>(c.total));
        if (c.accepted) {
            // When accepted, the receive folder goes to the engine first, then the socket to
            // connect to.
            EXPECT_EQ(EngineCommands(), (std::vector<std::string>{"cmd 2 Q:\\drop", "cmd 1 SOCKET 127.0.0.1 48331"}));
            EXPECT_TRUE(NoSpaceCalls().empty());
            EXPECT_TRUE(service->asyncMode);
        } else {
            EXPECT_TRUE(EngineCommands().empty());
            ASSERT_EQ(NoSpaceCalls().size(), 1u);
            EXPECT_EQ(NoSpaceCalls()[0].size, static_cast<uint64_t>(c.total));
            EXPECT_EQ(NoSpaceCalls()[0].direction, 1u);
            // Ready(0, ...) makes a phone-side service, hence the phone release result.
            EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PHONE,
                                                     ReleaseBody(0, false), false}}));
            EXPECT_EQ(service->dragState.load(), static_cast<uint32_t>(Idle));
            EXPECT_FALSE(service->asyncMode);
            EXPECT_TRUE(log.Has(4, LogLine(L"DRAGDROP - cancel dragdrop due to disk is no space. Path:Q:",
                                           L"ParseReceivedDragFileList")));
        }
        DragDropService::Teardown();
    }
}

TEST_F(IncomingListEnd, NoSpaceReleasesAWaitingDrop)
{
    std::shared_ptr<DragDropService> service = Ready(0, 0, L"Q:\\x", false);
    ASSERT_NE(service, nullptr);
    // 10 free for a total of 10 fails the strictly-greater rule, so the waiting sync drop is
    // released and marked canceled.
    disk->SetFree(true, 10);
    service->OnDragFileReceived(FileBody(2, 21, 0, B64Names(L"a.txt"), 10, "="));
    EXPECT_TRUE(EventSignalled(*service));
    EXPECT_TRUE(service->transferCanceled);
}

TEST_F(IncomingListEnd, BlockSizeUnderLinkbus)
{
    struct Case {
        int32_t peer;
        int32_t used;
    };
    // The peer's size is used when it lies between 1 and 1048576. 0, negative and larger values
    // fall back to 1048576.
    const Case cases[] = {{0, 1048576}, {-5, 1048576}, {2000000, 1048576}, {65536, 65536}, {1, 1}, {1048576, 1048576}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        std::shared_ptr<DragDropService> service = Ready(1, 1, user.path, true);
        ASSERT_NE(service, nullptr);
        disk->SetFree(true, 1ull << 40);
        posts.clear();
        engineLog->entries.clear();

        service->OnDragFileReceived(FileBody(2, 21, 0, B64Names(L"a.txt"), 10, "=", c.peer));

        const std::string used = std::to_string(c.used);
        std::vector<std::string> commands = EngineCommands();
        ASSERT_FALSE(commands.empty());
        // Under network 1, the block size reaches the engine first, as cmd 6.
        EXPECT_EQ(commands[0], "cmd 6 " + used);
        // The pad also gets a release result naming the session and holding the same block size.
        EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_DRAG_RELEASE_RESULT_PAD,
                                                 "3 com.ondrel.desklinq.file-transfer-session net-1 1 0 " + used + " =\n",
                                                 false}}));
        DragDropService::Teardown();
    }
}

TEST_F(IncomingListEnd, SocketSendsNoBlockSizeAndNoReleaseResult)
{
    std::shared_ptr<DragDropService> service = Ready(1, 0, user.path, true);
    ASSERT_NE(service, nullptr);
    disk->SetFree(true, 1ull << 40);
    // A socket transfer ignores the peer's 65536: no cmd 6 and no release result follow.
    service->OnDragFileReceived(FileBody(2, 21, 0, B64Names(L"a.txt"), 10, "=", 65536));
    EXPECT_EQ(EngineCommands(), (std::vector<std::string>{"cmd 2 " + StringConv::WideToUtf8(user.path),
                                                          "cmd 1 SOCKET 127.0.0.1 48331"}));
    EXPECT_TRUE(Posts().empty());
}

TEST_F(IncomingListEnd, UnsafeNamesRefuseTheWholeList)
{
    // Each name fails for its own reason: parent steps, separators, drive or stream colons, a UNC
    // path, reserved device names with or without extension, a control character, a trailing dot
    // or space, dot names, 256 characters, or wildcards.
    const std::wstring names[] = {L"..\\x.txt", L"../x.txt", L"sub\\x.txt", L"sub/x.txt", L"C:x.txt",
                                  L"\\\\server\\share\\x", L"x.txt:stream", L"con", L"NUL.txt", L"com1",
                                  L"Lpt9.log", L"a\x0001" L"b", L"trail.", L"trail ", L"..", L".",
                                  std::wstring(256, L'a'), L"a*b", L"a?b"};
    for (bool async : {false, true}) {
        for (const std::wstring& name : names) {
            SCOPED_TRACE(testing::Message() << async << " " << StringConv::WideToUtf8(name));
            std::shared_ptr<DragDropService> service = Ready(1, 0, user.path, async);
            ASSERT_NE(service, nullptr);
            disk->SetFree(true, 1ull << 40);
            CreateDirectoryW(cache.path.c_str(), nullptr); // teardown clears the cache
            // This cached file is named like the list's first, safe entry. It must survive, so the
            // refusal has to come before any cache file is replaced.
            WriteFile(cache.path + L"\\a.txt", "keep");
            posts.clear();
            engineLog->entries.clear();
            LogCapture log;

            // The unsafe name sits at index 1, between two safe ones, and the log line reports
            // that index.
            service->OnDragFileReceived(FileBody(2, 21, 0, B64Names(L"a.txt|" + name + L"|b.txt"), 10, "="));

            EXPECT_TRUE(EngineCommands().empty());
            // The pad gets an exception message with an empty body, and the engine gets no
            // command.
            EXPECT_EQ(Posts(), (std::vector<Posted>{{Msg::TARGET_DRAG, Msg::MSG_EXCEPTION_PAD, "", false}}));
            EXPECT_TRUE(log.Contains(L"DRAGDROP - refuse file list, name 1 is not a plain file name"));
            EXPECT_EQ(service->dragState.load(), static_cast<uint32_t>(Idle));
            EXPECT_TRUE(service->transferCanceled);
            // Only a sync drop waits on the event, so only then is it signalled.
            EXPECT_EQ(EventSignalled(*service), !async);
            EXPECT_FALSE(service->asyncMode);
            EXPECT_TRUE(Exists(cache.path + L"\\a.txt"));
            DragDropService::Teardown();
        }
    }
}

TEST_F(IncomingListEnd, SafeLeafNames)
{
    // Reserved device names match only the whole stem, so con1.txt, com10 and lpt pass. A leading
    // space and a leading "..a" are allowed, and 255 characters is the longest accepted.
    const std::wstring accepted[] = {L"a.txt", L"\u540d\u524d.doc", L"..a", L"con1.txt", L"com10", L"lpt",
                                     L" lead", L"a b.c", std::wstring(255, L'a'), L"x.tar.gz"};
    for (const std::wstring& name : accepted) {
        EXPECT_TRUE(DragDropService::IsSafeLeafName(name)) << StringConv::WideToUtf8(name);
    }
    // These are refused: an empty name, separators, any colon, reserved stems even before a long
    // extension or with spaces before the dot, conin$, a superscript digit after com, control
    // characters including 0x7f, and a trailing dot or space.
    const std::wstring refused[] = {L"", L"a\\b", L"a/b", L"c:", L"x:y", L"aux", L"AUX.tar.gz", L"prn .txt",
                                    L"conin$", L"com\u00b9", L"a\tb", L"a\x007f", L"end.", L"end "};
    for (const std::wstring& name : refused) {
        EXPECT_FALSE(DragDropService::IsSafeLeafName(name)) << StringConv::WideToUtf8(name);
    }
}

TEST_F(IncomingListEnd, SyncNamesBecomeCachePathsAndReplaceOnlyCacheFiles)
{
    std::shared_ptr<DragDropService> service = Ready(1, 0, user.path, false);
    ASSERT_NE(service, nullptr);
    disk->SetFree(true, 1ull << 40);
    // A stale copy in the cache goes; a file of the same name beside the cache stays.
    TempDir::Remove(cache.path);
    CreateDirectoryW(cache.path.c_str(), nullptr);
    WriteFile(cache.path + L"\\a.txt", "stale");
    // The cache folder's parent gives a place beside the cache.
    const std::wstring parent = cache.path.substr(0, cache.path.rfind(L'\\'));
    const std::wstring outside = parent + L"\\incoming-outside-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    WriteFile(outside, "user");
    // This leaf exists beside the cache but not inside it, and listing it must leave that file
    // alone.
    const std::wstring outsideLeaf = outside.substr(outside.rfind(L'\\') + 1);

    service->OnDragFileReceived(
        FileBody(2, 21, 0, B64Names(L"a.txt|b.txt|" + outsideLeaf), 10, "="));

    // The stale cache copy of a.txt is deleted before the transfer starts.
    EXPECT_FALSE(Exists(cache.path + L"\\a.txt"));
    EXPECT_TRUE(Exists(outside));
    DeleteFileW(outside.c_str());
    std::vector<std::wstring> paths;
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        paths = service->cachedFilePaths;
    }
    // Each listed leaf becomes the cache folder plus the name, in list order, whether or not a
    // file existed.
    EXPECT_EQ(paths, (std::vector<std::wstring>{cache.path + L"\\a.txt", cache.path + L"\\b.txt",
                                                cache.path + L"\\" + outsideLeaf}));
    EXPECT_EQ(EngineCommands(), (std::vector<std::string>{"cmd 2 " + StringConv::WideToUtf8(user.path),
                                                          "cmd 1 SOCKET 127.0.0.1 48331"}));
}

// An empty list succeeds and clears cachedFilePaths instead of keeping the old entry.
TEST_F(IncomingListEnd, DeleteDuplicatesWithAnEmptyListKeepsNothing)
{
    std::shared_ptr<DragDropService> service = Ready(1, 0, user.path, false);
    ASSERT_NE(service, nullptr);
    {
        std::lock_guard<std::mutex> guard(service->dataLock);
        service->cachedFilePaths = {L"old"};
    }
    EXPECT_TRUE(service->DeleteDuplicateFilesInSyncMode({}));
    std::lock_guard<std::mutex> guard(service->dataLock);
    EXPECT_TRUE(service->cachedFilePaths.empty());
}
