#include "PeerToPcFixture.h"

#include "DragSource.h"
#include "service/DragDropService.h"

#include <algorithm>

namespace E2e {

namespace {

bool DragOutRunning()
{
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    return service && (service->dragState == PeerFileDragging || service->dragState == PeerTextDragging);
}

} // namespace

void PeerToPcTest::SetUp()
{
    PcToPeerTest::SetUp();
    // The drop window's corner must be free of our target, and the pointer must start there.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 4, GetSystemMetrics(SM_CYSCREEN) / 4);
}

void PeerToPcTest::TearDown()
{
    stopHand = true;
    if (hand.joinable()) {
        hand.join();
    }
    Fixture::ReleaseLeftIfHeld();
    target.Stop();
    DragDropService::SetPeerSilenceLimitMs(0);
    PcToPeerTest::TearDown();
}

void PeerToPcTest::ShowTarget(Fixture::TargetShape shape)
{
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    const RECT rect{cx / 2 - 150, cy / 2 - 110, cx / 2 + 150, cy / 2 + 110};
    ASSERT_TRUE(target.Start(rect, shape));
}

void PeerToPcTest::MakePeerFiles(const std::vector<PeerFileSpec>& files)
{
    unsigned seed = 11;
    for (const PeerFileSpec& file : files) {
        WriteFile(file.name, PatternBytes(file.size, seed++));
    }
}

std::wstring PeerToPcTest::FileArgs(const std::wstring& scenario) const
{
    return L"--scenario " + scenario + L" --send-dir \"" + sourceDir + L"\"";
}

void PeerToPcTest::WhenDragging(std::function<void()> action)
{
    // One hand at a time: the previous drag's hand has finished.
    if (hand.joinable()) {
        hand.join();
    }
    handDone = false;
    hand = std::thread([this, action] {
        const ULONGLONG end = GetTickCount64() + 15000;
        while (!stopHand && !DragOutRunning() && GetTickCount64() < end) {
            Sleep(10);
        }
        if (!stopHand && DragOutRunning()) {
            // DoDragDrop starts right after the state changes; let its loop settle.
            Sleep(300);
            action();
        }
        handDone = true;
    });
}

bool PeerToPcTest::WaitDragOutEnded(DWORD timeoutMs)
{
    // While the drag out runs, this thread is inside DoDragDrop and never gets here: once
    // the hand has acted, a call of the condition means the drag out has returned.
    return PumpUntil([this] { return handDone.load() && !DragOutRunning(); }, timeoutMs);
}

void PeerToPcTest::DropOnTarget()
{
    Fixture::GlideCursor(target.Center(), 12, [] { Sleep(30); });
    // Let the drag loop see the target before the button goes up.
    Sleep(300);
    releasedAt = GetTickCount64();
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

void PeerToPcTest::PressEscapeOverTarget()
{
    const POINT to = target.Center();
    POINT from{};
    GetCursorPos(&from);
    Fixture::GlideCursor(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2}, 6, [] { Sleep(30); });
    Fixture::GlideCursor(to, 6, [] { Sleep(30); });
    Sleep(200);
    keybd_event(VK_ESCAPE, 0, 0, 0);
    Sleep(50);
    keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
    Sleep(300);
    releasedAt = GetTickCount64();
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

void PeerToPcTest::ReleaseOverDropWindow()
{
    // Over the target and back: the user changed their mind and lets go where the drag began.
    HWND dropWindow = Fixture::FindVisibleDropWindow();
    const POINT home = dropWindow != nullptr ? Fixture::CenterOf(dropWindow) : POINT{};
    Fixture::GlideCursor(target.Center(), 8, [] { Sleep(30); });
    Sleep(200);
    Fixture::GlideCursor(home, 8, [] { Sleep(30); });
    Sleep(300);
    POINT cursor{};
    GetCursorPos(&cursor);
    releasedOverDropWindow = dropWindow != nullptr && WindowFromPoint(cursor) == dropWindow;
    releasedAt = GetTickCount64();
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
}

std::wstring PeerToPcTest::CacheDir() const
{
    // The service comes with the emulator's channel-open message.
    PumpUntil([] { return DragDropService::GetInstance() != nullptr; }, 5000);
    std::shared_ptr<DragDropService> service = DragDropService::GetInstance();
    if (!service) {
        return std::wstring();
    }
    std::lock_guard<std::mutex> guard(service->dataLock);
    return service->cacheDir;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace E2e
