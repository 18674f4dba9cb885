// Desktop icon placement: matching arrived names against the desktop's items, the drop
// point in the desktop view's coordinates, and the names taken from arrived files.
#include "DesktopIconsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The exact-matching cases rest on these names: "a.txt" at 0 and "a.txt.lnk" at 3 differ only by a
// suffix, and "B.txt" at 1 differs from "b.txt" only by letter case.
const std::vector<std::wstring> kDesktopItems = {L"a.txt", L"B.txt", L"c.txt", L"a.txt.lnk"};

// One row of the matching table: the names that arrived, whether SetIconPos should report a
// placement, and which indices of kDesktopItems it should select.
struct MatchCase {
    const char* name;
    std::vector<std::wstring> arrived;
    bool placed;
    std::vector<int> selected; // item indices, in the order handed to the view
};

TEST_F(DesktopIconsTest, SetIconPosSelectsExactlyTheArrivedNames)
{
    // Selection follows the view's item order, not the arrival order: c.txt then a.txt selects {0,
    // 2}. A name that arrived twice selects its index twice: {0, 0}.
    const std::vector<MatchCase> cases = {
        {"one name", {L"a.txt"}, true, {0}},
        {"letter case of the arrival differs", {L"A.txt"}, false, {}},
        {"letter case of the item differs", {L"b.txt"}, false, {}},
        {"a name that arrived twice is listed twice", {L"a.txt", L"a.txt"}, true, {0, 0}},
        {"items in the view's order", {L"c.txt", L"a.txt"}, true, {0, 2}},
        {"a prefix is no match", {L"a.txt.ln", L"a"}, false, {}},
        {"a longer item name", {L"a.txt.lnk"}, true, {3}},
        {"nothing arrived", {}, false, {}},
    };
    // Each case gets a fresh view, so placements, listings and reference counts don't carry over
    // from the case before.
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFolderView view(kDesktopItems);
        UseDesktop(view);
        // The view tells no spacing, so every item goes to the point itself; and no waiting
        // for names that will never be listed.
        EXPECT_EQ(DragDropService::SetIconPos(c.arrived, 640, -30, 0), c.placed);
        const std::vector<Placement> placements = view.Placements();
        if (c.placed) {
            ASSERT_EQ(placements.size(), 1u);
            EXPECT_EQ(placements[0].items, c.selected);
            EXPECT_EQ(placements[0].flags, static_cast<DWORD>(SVSI_POSITIONITEM));
            ASSERT_EQ(placements[0].points.size(), c.selected.size());
            for (const POINT& p : placements[0].points) {
                EXPECT_EQ(p.x, 640);
                EXPECT_EQ(p.y, -30);
            }
        } else {
            EXPECT_TRUE(placements.empty());
        }
        // Items are listed from the whole view, and every name is asked for as an in-folder
        // parsing name, which is the form compared against the arrivals.
        EXPECT_EQ(view.itemsFlags.load(), static_cast<UINT>(SVGIO_ALLVIEW));
        for (SHGDNF flags : view.folder.NameFlags()) {
            EXPECT_EQ(flags, static_cast<SHGDNF>(SHGDN_FORPARSING | SHGDN_INFOLDER));
        }
        // Every interface the placement took is given back.
        InstallDesktopFolderViewFinder(nullptr);
        // After the finder is cleared, each fake is back to a count of 1, so every AddRef taken
        // during placement was matched by a Release.
        EXPECT_EQ(view.refs.load(), 1);
        EXPECT_EQ(view.folder.refs.load(), 1);
        EXPECT_EQ(view.items.refs.load(), 1);
    }
}

TEST_F(DesktopIconsTest, SetIconPosWithoutDesktopViewFails)
{
    // A finder that reports failure stands for a desktop with no folder view. SetIconPos then
    // returns false and logs the lookup failure.
    InstallDesktopFolderViewFinder([](Microsoft::WRL::ComPtr<IFolderView>&) { return false; });
    EXPECT_FALSE(DragDropService::SetIconPos({L"a.txt"}, 1, 2));
    EXPECT_TRUE(log.Has(3, L"[Screnix][DragDropService]DRAGDROP - SetIconPos FindDesktopFolderView "
                           L"fail...(DragDropService::SetIconPos)"));
}

struct ScreenCase {
    const char* name;
    int left, top, width, height;
    POINT expected;
};

// Each expected point is the cursor minus the virtual-screen corner. With left -1920, x is 100 +
// 1920 = 2020, and with top -200, y is 50 + 200 = 250. A corner of (200, -100) gives (-100, 150).
// When the width and height are zero, the corner is ignored and the cursor (100, 50) stays as it
// is.
TEST_F(DesktopIconsTest, DropPointCountsFromTheVirtualDesktopCorner)
{
    const std::vector<ScreenCase> cases = {
        {"primary display only", 0, 0, 1920, 1080, {100, 50}},
        {"display left of the primary", -1920, 0, 3840, 1080, {2020, 50}},
        {"display above the primary", 0, -1080, 1920, 2160, {100, 1130}},
        {"displays left and above", -1280, -200, 3200, 1280, {1380, 250}},
        {"one negative coordinate shifts both", 200, -100, 1920, 1180, {-100, 150}},
        {"screen metrics unavailable", -1920, 0, 0, 0, {100, 50}},
    };
    // The DropPointIsKeptOnlyForADesktopDrop test below shows that with Init(0) the point is left
    // untouched, so this argument decides whether RecordIconDropPoint acts at all.
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_TRUE(service);
    service->setIconPosAfterDrop = true;
    seam->SetCursor(100, 50);
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        seam->SetVirtualScreen(c.left, c.top, c.width, c.height);
        // Names from an earlier drop are planted in each round to show that recording a new drop
        // point clears the list.
        service->droppedFileNames = {L"from an earlier drop.txt"};
        service->RecordIconDropPoint();
        EXPECT_EQ(service->dropPointX.load(), c.expected.x);
        EXPECT_EQ(service->dropPointY.load(), c.expected.y);
        EXPECT_TRUE(service->droppedFileNames.empty());
    }
}

TEST_F(DesktopIconsTest, DropPointIsKeptOnlyForADesktopDrop)
{
    std::shared_ptr<DragDropService> service = Init(0);
    ASSERT_TRUE(service);
    // These planted values must survive the call unchanged. That shows RecordIconDropPoint neither
    // took the cursor nor cleared the names for this service.
    service->dropPointX = 7;
    service->dropPointY = 8;
    service->droppedFileNames = {L"kept.txt"};
    seam->SetCursor(100, 50);
    service->RecordIconDropPoint();
    EXPECT_EQ(service->dropPointX.load(), 7);
    EXPECT_EQ(service->dropPointY.load(), 8);
    EXPECT_EQ(service->droppedFileNames, std::vector<std::wstring>{L"kept.txt"});
}

TEST_F(DesktopIconsTest, VirtualDesktopCornerIsLeftAloneWhenUnknown)
{
    seam->SetVirtualScreen(-1920, -10, 0, 1080);
    POINT point{3, 4};
    // QueryRealPointOnScreen writes the virtual desktop's corner into the point. With a zero width
    // the corner counts as unknown, so the incoming (3, 4) stays.
    DragDropService::QueryRealPointOnScreen(point);
    EXPECT_EQ(point.x, 3);
    EXPECT_EQ(point.y, 4);
    // Once the width and height are both non-zero, the corner (-1920, -10) replaces the point.
    seam->SetVirtualScreen(-1920, -10, 3840, 1090);
    DragDropService::QueryRealPointOnScreen(point);
    EXPECT_EQ(point.x, -1920);
    EXPECT_EQ(point.y, -10);
}

struct ArrivalCase {
    const char* name;
    std::string path; // UTF-8, as the engine reports it
    std::wstring leaf; // empty: refused
};

TEST_F(DesktopIconsTest, ArrivedFilesAddOnlySafeLeafNames)
{
    const std::string desktop = "C:\\Users\\u\\Desktop\\";
    // Only the leaf after the last backslash is kept. The path is refused if any step is "." or
    // "..", if a forward slash appears anywhere, or if the leaf has a colon, a control character,
    // a wildcard, a reserved device name (with or without an extension), or a trailing dot or
    // space, or is empty or longer than 255 characters.
    const std::vector<ArrivalCase> cases = {
        {"plain file", desktop + "photo.jpg", L"photo.jpg"},
        {"non-ASCII name", desktop + "\xe6\x96\x87\xe4\xbb\xb6.txt", L"\u6587\u4ef6.txt"},
        {"name with spaces and dots", desktop + "my file.v2.tar.gz", L"my file.v2.tar.gz"},
        {"parent step as leaf", desktop + "..", L""},
        {"parent step inside the path", desktop + "..\\..\\evil.txt", L""},
        {"current-folder step", desktop + ".\\x.txt", L""},
        {"forward-slash step", desktop + "sub/../x.txt", L""},
        {"forward slash in the leaf", desktop + "a/b.txt", L""},
        {"stream colon", desktop + "x.txt:hidden", L""},
        {"reserved device", desktop + "CON", L""},
        {"reserved device with extension", desktop + "nul.txt", L""},
        {"numbered device", desktop + "com1.log", L""},
        {"trailing dot", desktop + "name.", L""},
        {"trailing space", desktop + "name ", L""},
        {"control character", desktop + "a\x01" "b.txt", L""},
        {"wildcard", desktop + "a*.txt", L""},
        {"folder only", desktop, L""},
        {"overlong leaf", desktop + std::string(256, 'n'), L""},
        {"longest leaf", desktop + std::string(255, 'n'), std::wstring(255, L'n')},
        {"empty path", "", L""},
    };
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_TRUE(service);
    service->setIconPosAfterDrop = true;
    for (const ArrivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is cleared in each round, so each case is judged only by its own arrival.
        service->droppedFileNames.clear();
        service->OnFileArrived(c.path, 1);
        if (!c.leaf.empty()) {
            EXPECT_EQ(service->droppedFileNames, std::vector<std::wstring>{c.leaf});
        } else {
            EXPECT_TRUE(service->droppedFileNames.empty());
        }
    }
}

TEST_F(DesktopIconsTest, ArrivalsAreListedInOrderWithRepeats)
{
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_TRUE(service);
    service->setIconPosAfterDrop = true;
    service->OnFileArrived("D:\\Desktop\\a.txt", 1);
    // A second argument of 0 still collects the name, so this argument does not gate collection.
    service->OnFileArrived("D:\\Desktop\\b.txt", 0);
    // The same leaf from another folder is appended again, not merged with the first.
    service->OnFileArrived("E:\\Other\\a.txt", 1);
    const std::vector<std::wstring> expected = {L"a.txt", L"b.txt", L"a.txt"};
    EXPECT_EQ(service->droppedFileNames, expected);
}

TEST_F(DesktopIconsTest, ArrivalsOutsideADesktopDropAreNotCollected)
{
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_TRUE(service);
    // setIconPosAfterDrop is left off here, so even a desktop path is not collected.
    service->OnFileArrived("C:\\Users\\u\\Desktop\\photo.jpg", 1);
    EXPECT_TRUE(service->droppedFileNames.empty());
}

} // namespace

namespace {

// The shell's own lookup, as the icon worker runs it (its own apartment).
TEST(ShellDesktop, FolderViewOfTheDesktopIsFound)
{
    // FindDesktopFolderView needs COM on the calling thread, and CoInitialize(nullptr) gives this
    // thread a single-threaded apartment.
    const HRESULT com = CoInitialize(nullptr);
    ASSERT_TRUE(SUCCEEDED(com));
    {
        Microsoft::WRL::ComPtr<IFolderView> view;
        ASSERT_TRUE(FindDesktopFolderView(view));
        ASSERT_TRUE(view);
        Microsoft::WRL::ComPtr<IShellFolder> folder;
        EXPECT_TRUE(SUCCEEDED(view->GetFolder(IID_PPV_ARGS(&folder))));
    }
    CoUninitialize();
}

} // namespace
