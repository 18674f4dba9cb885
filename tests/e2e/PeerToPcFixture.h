#pragma once
// End to end, peer to PC: the module in this process (UI thread = the test's thread), the
// peer emulator dragging text or files onto the PC, and an application window that accepts
// OLE drops on its own thread. A hand thread plays the user: once the module's drag runs it
// moves the pointer onto the target and lets go, presses Escape, or lets go where it is.
#include "E2eFixture.h"

#include "DropTarget.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace E2e {

struct PeerFileSpec {
    std::wstring name;
    size_t size;
};

// The regular files in a folder now, sorted.
std::vector<std::wstring> FilesIn(const std::wstring& folder);

class PeerToPcTest : public PcToPeerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Shows the application window (or the desktop-shaped one) in the middle of the screen.
    void ShowTarget(Fixture::TargetShape shape = Fixture::TargetShape::Application);
    // Writes the peer's files into sourceDir (the emulator's --send-dir).
    void MakePeerFiles(const std::vector<PeerFileSpec>& files);
    // Emulator arguments for a scenario that drags the files of sourceDir.
    std::wstring FileArgs(const std::wstring& scenario) const;

    // Starts the user's hand: waits until the module's drag out runs, then does `action`.
    void WhenDragging(std::function<void()> action);
    // Pumps until the hand is done and the drag out has ended (the UI thread is free again).
    bool WaitDragOutEnded(DWORD timeoutMs);

    // Hand actions.
    void DropOnTarget();
    void PressEscapeOverTarget();
    void ReleaseOverDropWindow();

    // The cache folder of the running service.
    std::wstring CacheDir() const;

    Fixture::DropTargetWindow target;
    // Tick count when the hand let go of the button (0 before).
    std::atomic<ULONGLONG> releasedAt{0};
    std::atomic<bool> handDone{false};
    std::atomic<bool> releasedOverDropWindow{false};

private:
    std::thread hand;
    std::atomic<bool> stopHand{false};
};

} // namespace E2e
