// Where the arrived icons go: the drop point taken in the desktop's physical pixels and made
// relative to its list view, the grid of the view's spacing centred on it, auto-arrange, and
// the wait for names the shell has not listed yet. Windows' DPI virtualisation is played by
// FakeDpiDesktop (Wine runs at 96 DPI): these are seam tests.
#include "DesktopIconsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The desktop's items; the arrivals are among them, after one that is not.
const std::vector<std::wstring> kItems = {L"other.txt", L"f1.txt", L"f2.txt", L"f3.txt"};

struct LayoutCase {
    const char* name;
    int dpi;
    bool negativeOrigin;
    std::vector<std::wstring> arrived;
    bool autoArrange;
    std::vector<POINT> expected; // list-view pixels, in the view's item order; empty: nothing moved
};

// Physical pixels: the cursor at (1500, 600); the virtual screen either starts at the
// primary's corner or reaches 2880 left of and 300 above it. An unaware host sees 2/3 of
// these at 144 DPI. Explorer's cell is 76 x 90 at 96 DPI and 114 x 135 at 144.
PhysicalScreen ScreenFor(const LayoutCase& c, bool listView)
{
    const RECT virtualScreen = c.negativeOrigin ? RECT{-2880, -300, 2880, 1620} : RECT{0, 0, 2880, 1620};
    return PhysicalScreen{c.dpi, POINT{1500, 600}, virtualScreen, listView};
}

POINT SpacingAt(int dpi) { return dpi == 144 ? POINT{114, 135} : POINT{76, 90}; }

TEST_F(DesktopIconsTest, ArrivedIconsAreLaidOnTheViewsGridAroundThePhysicalDropPoint)
{
    const std::vector<std::wstring> one = {L"f2.txt"};
    const std::vector<std::wstring> three = {L"f3.txt", L"f1.txt", L"f2.txt"};
    const std::vector<LayoutCase> cases = {
        {"96 dpi, origin 0, one", 96, false, one, false, {{1462, 555}}},
        {"96 dpi, origin 0, one, auto-arranged", 96, false, one, true, {}},
        {"96 dpi, origin 0, three", 96, false, three, false, {{1424, 510}, {1500, 510}, {1424, 600}}},
        {"96 dpi, origin 0, three, auto-arranged", 96, false, three, true, {}},
        {"96 dpi, negative origin, one", 96, true, one, false, {{4342, 855}}},
        {"96 dpi, negative origin, one, auto-arranged", 96, true, one, true, {}},
        {"96 dpi, negative origin, three", 96, true, three, false, {{4304, 810}, {4380, 810}, {4304, 900}}},
        {"96 dpi, negative origin, three, auto-arranged", 96, true, three, true, {}},
        {"144 dpi, origin 0, one", 144, false, one, false, {{1443, 533}}},
        {"144 dpi, origin 0, one, auto-arranged", 144, false, one, true, {}},
        {"144 dpi, origin 0, three", 144, false, three, false, {{1386, 465}, {1500, 465}, {1386, 600}}},
        {"144 dpi, origin 0, three, auto-arranged", 144, false, three, true, {}},
        {"144 dpi, negative origin, one", 144, true, one, false, {{4323, 833}}},
        {"144 dpi, negative origin, one, auto-arranged", 144, true, one, true, {}},
        {"144 dpi, negative origin, three", 144, true, three, false, {{4266, 765}, {4380, 765}, {4266, 900}}},
        {"144 dpi, negative origin, three, auto-arranged", 144, true, three, true, {}},
    };
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_TRUE(service);
    service->setIconPosAfterDrop = true;
    for (const LayoutCase& c : cases) {
        // The corner comes from the list view, or from the virtual-screen metrics without one.
        for (bool listView : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (listView ? ", list view" : ", no list view"));
            auto desktop = std::make_shared<FakeDpiDesktop>(seam, ScreenFor(c, listView));
            DesktopDpiSeam::Install(desktop);
            service->RecordIconDropPoint();
            EXPECT_FALSE(desktop->aware) << "the thread's awareness is given back";
            EXPECT_EQ(desktop->entered, 1);
            EXPECT_EQ(desktop->restored, 1);

            FakeFolderView view(kItems);
            view.spacing = SpacingAt(c.dpi);
            view.autoArrange = c.autoArrange;
            UseDesktop(view);
            EXPECT_TRUE(DragDropService::SetIconPos(c.arrived, service->dropPointX, service->dropPointY));
            EXPECT_EQ(view.autoArrangeAsked.load(), 1);
            const std::vector<Placement> placements = view.Placements();
            if (c.expected.empty()) {
                EXPECT_TRUE(placements.empty());
                EXPECT_EQ(view.listings.load(), 0) << "an auto-arranged view is not even listed";
                continue;
            }
            ASSERT_EQ(placements.size(), 1u);
            EXPECT_EQ(placements[0].flags, static_cast<DWORD>(SVSI_POSITIONITEM));
            ASSERT_EQ(placements[0].points.size(), c.expected.size());
            for (size_t i = 0; i < c.expected.size(); ++i) {
                EXPECT_EQ(placements[0].items[i], static_cast<int>(i) + (c.expected.size() == 1 ? 2 : 1));
                EXPECT_EQ(placements[0].points[i].x, c.expected[i].x) << i;
                EXPECT_EQ(placements[0].points[i].y, c.expected[i].y) << i;
            }
            InstallDesktopFolderViewFinder(nullptr);
        }
    }
}

TEST_F(DesktopIconsTest, WithoutThePerMonitorCallThePointStaysInHostPixels)
{
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_TRUE(service);
    service->setIconPosAfterDrop = true;
    auto desktop = std::make_shared<FakeDpiDesktop>(
        seam, PhysicalScreen{144, POINT{1500, 600}, RECT{-2880, -300, 2880, 1620}, true}, false);
    DesktopDpiSeam::Install(desktop);
    service->RecordIconDropPoint();
    EXPECT_EQ(service->dropPointX.load(), 1000 + 1920);
    EXPECT_EQ(service->dropPointY.load(), 400 + 200);
    EXPECT_EQ(desktop->restored, 0);
    EXPECT_TRUE(log.Has(3, L"[Screnix][DragDropService]DRAGDROP - per-monitor awareness unavailable, point in "
                           L"host pixels(DragDropService::RecordIconDropPoint)"));
}

struct SettleCase {
    const char* name;
    std::vector<int> listedFrom; // per item of kItems; 0 never
    DWORD settleMs;
    bool placed;
    std::vector<int> items;
    int minListings;
    int maxListings;
};

TEST_F(DesktopIconsTest, PlacementWaitsUntilEveryNameIsListed)
{
    const std::vector<std::wstring> arrived = {L"f1.txt", L"f3.txt"};
    const std::vector<SettleCase> cases = {
        {"both listed at once", {1, 1, 1, 1}, 2000, true, {1, 3}, 1, 1},
        {"one listed on the third look", {1, 1, 1, 3}, 2000, true, {1, 3}, 3, 3},
        {"one never listed: the other after the settle time", {1, 1, 1, 0}, 300, true, {1}, 2, 5},
        {"neither listed", {1, 0, 1, 0}, 300, false, {}, 2, 5},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFolderView view(kItems);
        view.spacing = POINT{76, 90};
        for (size_t i = 0; i < c.listedFrom.size(); ++i) {
            view.items.ListFrom(i, c.listedFrom[i]);
        }
        UseDesktop(view);
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(DragDropService::SetIconPos(arrived, 500, 500, c.settleMs), c.placed);
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_GE(view.listings.load(), c.minListings);
        EXPECT_LE(view.listings.load(), c.maxListings);
        const std::vector<Placement> placements = view.Placements();
        if (c.placed) {
            ASSERT_EQ(placements.size(), 1u);
            EXPECT_EQ(placements[0].items, c.items);
        } else {
            EXPECT_TRUE(placements.empty());
        }
        if (c.listedFrom.back() == 0) {
            // A missing name is waited for, and no longer than the settle time and one more look.
            EXPECT_GE(took + 20, c.settleMs);
            EXPECT_LT(took, c.settleMs + 1000);
        }
        InstallDesktopFolderViewFinder(nullptr);
    }
}

struct GridCase {
    size_t count;
    POINT spacing;
    std::vector<POINT> expected;
};

TEST(DesktopIconGrid, CellsFormANearSquareBlockCentredOnThePoint)
{
    const POINT centre{1000, 500};
    const std::vector<GridCase> cases = {
        {0, {80, 100}, {}},
        {1, {80, 100}, {{960, 450}}},
        {2, {80, 100}, {{920, 450}, {1000, 450}}},
        {4, {80, 100}, {{920, 400}, {1000, 400}, {920, 500}, {1000, 500}}},
        {5, {80, 100}, {{880, 400}, {960, 400}, {1040, 400}, {880, 500}, {960, 500}}},
        {3, {0, 0}, {{1000, 500}, {1000, 500}, {1000, 500}}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.count);
        const std::vector<POINT> cells = DesktopIcons::GridAround(centre, c.spacing, c.count);
        ASSERT_EQ(cells.size(), c.expected.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].x, c.expected[i].x) << i;
            EXPECT_EQ(cells[i].y, c.expected[i].y) << i;
        }
    }
}

} // namespace
