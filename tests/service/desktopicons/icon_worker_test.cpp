// The icon worker after an asynchronous receive onto the desktop: driven through the
// engine's events, its failure line, and its hold on the service across a teardown.
#include "DesktopIconsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TransferModule::SimpleFile::CallbackParam;

// Signals `entered`, then holds the lookup until `resume` is set.
class GatedFinder {
public:
    // Both events are manual-reset and start unset. Once set, they stay signalled for every later
    // wait.
    GatedFinder()
        : entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)), resume(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~GatedFinder()
    {
        CloseHandle(entered);
        CloseHandle(resume);
    }
    HANDLE entered;
    HANDLE resume;
};

// Builds an engine event from the kind, path and flag and passes it straight to the callback the
// service registered with the engine log.
void Emit(EngineLog& engine, uint32_t kind, const std::wstring& path = std::wstring(), uint32_t fileFlag = 1)
{
    CallbackParam event;
    event.kind = kind;
    event.filePath = path;
    event.fileFlag = fileFlag;
    engine.callback(event);
}

TEST_F(DesktopIconsTest, FinishedDesktopReceivePlacesArrivedIconsAtTheDropPoint)
{
    // ONE.txt is present to show case-sensitive matching: the arrival one.txt selects only index
    // 0.
    FakeFolderView view({L"one.txt", L"other.txt", L"two.txt", L"ONE.txt"});
    UseDesktop(view);
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_TRUE(service);
    ASSERT_TRUE(engineLog->callback);

    // A drop onto the desktop, released at (300, 40) with a display left of the primary one.
    service->setIconPosAfterDrop = true;
    service->asyncMode = true;
    seam->SetVirtualScreen(-1920, 0, 3840, 1080);
    seam->SetCursor(300, 40);
    // The drop point becomes 300 + 1920 = 2220 across and 40 - 0 = 40 down, which is where each
    // placed icon is expected.
    service->RecordIconDropPoint();

    Emit(*engineLog, TransferModule::SimpleFile::FileArrived, L"C:\\Users\\u\\Desktop\\one.txt");
    // The ".." step makes this path refused, so other.txt at index 1 is never selected.
    Emit(*engineLog, TransferModule::SimpleFile::FileArrived, L"C:\\Users\\u\\Desktop\\..\\other.txt");
    // Flag 0 still collects two.txt, giving the items {0, 2}.
    Emit(*engineLog, TransferModule::SimpleFile::FileArrived, L"C:\\Users\\u\\Desktop\\two.txt", 0);
    Emit(*engineLog, TransferModule::SimpleFile::Finished);

    // Placement runs on the worker thread, so the test waits on the view instead of checking right
    // after the events.
    ASSERT_TRUE(view.WaitPlaced(kWorkerWaitMs));
    const std::vector<Placement> placements = view.Placements();
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].items, (std::vector<int>{0, 2}));
    for (const POINT& p : placements[0].points) {
        EXPECT_EQ(p.x, 2220);
        EXPECT_EQ(p.y, 40);
    }
    // Finishing the receive also leaves async mode and returns the drag state to Idle.
    EXPECT_FALSE(service->asyncMode.load());
    EXPECT_EQ(service->dragState.load(), static_cast<uint32_t>(Idle));
    EXPECT_TRUE(TearDownAndWaitForWorker(std::move(service)));
}

TEST_F(DesktopIconsTest, FinishedReceiveElsewherePlacesNothing)
{
    GatedFinder gate;
    // This finder only signals; if a worker ever starts its lookup, the event gets set.
    InstallDesktopFolderViewFinder([&gate](Microsoft::WRL::ComPtr<IFolderView>&) {
        SetEvent(gate.entered);
        return false;
    });
    std::shared_ptr<DragDropService> service = Init(1);
    ASSERT_TRUE(service);
    service->asyncMode = true;
    // The path is outside the desktop and setIconPosAfterDrop is off, so nothing is collected.
    Emit(*engineLog, TransferModule::SimpleFile::FileArrived, L"C:\\Users\\u\\Documents\\one.txt");
    Emit(*engineLog, TransferModule::SimpleFile::Finished);
    EXPECT_FALSE(service->asyncMode.load());
    EXPECT_TRUE(service->droppedFileNames.empty());
    // StartIconPlacement returns only after its worker began, so a worker would have looked.
    EXPECT_EQ(WaitForSingleObject(gate.entered, 200), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(DesktopIconsTest, WorkerWithoutMatchingItemLogsTheFailure)
{
    FakeFolderView view({L"one.txt"});
    UseDesktop(view);
    std::shared_ptr<DragDropService> service = Init(0);
    ASSERT_TRUE(service);
    service->setIconPosAfterDrop = true;
    // The item is one.txt but the arrival is One.txt. With no exact match, the worker logs the
    // SetIconPos failure and places nothing.
    service->OnFileArrived("C:\\Users\\u\\Desktop\\One.txt", 1);
    service->StartIconPlacement();
    // Eventually polls because the worker logs from its own thread at an unknown moment.
    EXPECT_TRUE(Eventually([&] {
        return log.Has(3, L"[Screnix][DragDropService]DRAGDROP - SetIconPos failed!(DragDropService::SetIconPosEx)");
    }));
    EXPECT_TRUE(view.Placements().empty());
    EXPECT_TRUE(TearDownAndWaitForWorker(std::move(service)));
}

TEST_F(DesktopIconsTest, WorkerKeepsTheServiceAliveAcrossTeardown)
{
    FakeFolderView view({L"kept.txt"});
    GatedFinder gate;
    // The finder holds the worker inside the lookup until resume is set, keeping it mid-placement
    // while the service is torn down.
    InstallDesktopFolderViewFinder([&](Microsoft::WRL::ComPtr<IFolderView>& out) {
        SetEvent(gate.entered);
        WaitForSingleObject(gate.resume, kWorkerWaitMs);
        out = &view;
        return true;
    });
    std::weak_ptr<DragDropService> watched;
    {
        // This is the test's only strong reference, and it ends with the block. After that, the
        // only holders left can be the singleton and the worker.
        std::shared_ptr<DragDropService> service = Init(1);
        ASSERT_TRUE(service);
        watched = service;
        service->setIconPosAfterDrop = true;
        service->OnFileArrived("C:\\Users\\u\\Desktop\\kept.txt", 1);
        service->dropPointX = 11;
        service->dropPointY = 22;
        service->StartIconPlacement();
    }
    ASSERT_EQ(WaitForSingleObject(gate.entered, kWorkerWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));

    // Teardown drops the singleton's hold. A weak pointer that is still alive afterwards shows
    // that the worker holds its own reference.
    DragDropService::Teardown();
    EXPECT_FALSE(DragDropService::GetInstance());
    EXPECT_FALSE(watched.expired()); // the worker still holds it

    // Once released, the worker places the item at the point 11, 22 that was planted before it
    // started.
    SetEvent(gate.resume);
    ASSERT_TRUE(view.WaitPlaced(kWorkerWaitMs));
    const std::vector<Placement> placements = view.Placements();
    ASSERT_EQ(placements.size(), 1u);
    ASSERT_EQ(placements[0].points.size(), 1u);
    EXPECT_EQ(placements[0].points[0].x, 11);
    EXPECT_EQ(placements[0].points[0].y, 22);
    // The worker's reference was the last one.
    EXPECT_TRUE(Eventually([&] { return watched.expired(); }));
}

} // namespace
