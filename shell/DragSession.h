#pragma once
// What the shell (drop window, drop target, drag out) sees of the running drag session:
// the state it shares with the service and the operations it asks the service for. The
// service implements it and installs the look-up when it starts; the shell never names
// the service.
//
// Threads: Current() may be called from any thread. Scalar fields are atomic; the strings,
// lists and the thumbnail are read and written under dataLock, which is never held across
// an IPC send, a wait or an OLE call.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum DragDropState : uint32_t {
    Idle = 0,
    PcFileDragNotified = 1,
    PcTextDragNotified = 2,
    PeerFileDragging = 3,
    PeerTextDragging = 4,
    PcFileSending = 5,
};

// Entry points of the progress manager, installed when the service starts.
struct ProgressCallbacks {
    void (*sendProgress)(uint64_t total, uint64_t done, int32_t type) = nullptr;
    void (*receiveProgress)(uint64_t total, uint64_t done, int32_t type) = nullptr;
    void (*noSpaceDialog)(uint64_t size, uint32_t direction) = nullptr;
    void (*dragEnded)(uint32_t isPad) = nullptr;
    void (*transferStart)(uint32_t isPad) = nullptr;
};

class DragSession {
public:
    // Hands out the running session, or null; installed by the service.
    using Lookup = std::shared_ptr<DragSession> (*)();
    static void InstallLookup(Lookup lookup);
    // A reference to the running session, held by the caller until it is done; null when
    // no session runs.
    static std::shared_ptr<DragSession> Current();

    DragSession() = default;
    DragSession(const DragSession&) = delete;
    DragSession& operator=(const DragSession&) = delete;
    virtual ~DragSession() = default;

    // --- pointer and buttons
    virtual bool IsLeftButtonPressed() = 0;
    virtual bool IsRightButtonPressed() = 0;
    // Releases the one button the module still holds.
    virtual void ReleaseLogicalMouse() = 0;
    // Whether (x, y) lies over the module's own drop window.
    virtual bool IsOverDragWindow(int32_t x, int32_t y) = 0;

    // --- PC to peer (UI thread, from the drop target)
    virtual void SendTextNotify(const std::wstring& text) = 0;
    // Ends a text drag whose UTF-8 form has `utf8Bytes` bytes, over the limit.
    virtual void RefuseTextTooLong(std::size_t utf8Bytes) = 0;
    virtual void SendFileNotifyStart() = 0;
    // The other instance's drag out reached this window; false when no relayed info waits.
    virtual bool AnnounceRelayedDrag() = 0;
    virtual void OnDragReleasedDoCheck() = 0;
    virtual void OnDropDone() = 0;

    // --- peer to PC (UI thread, from the drag out)
    virtual void SendDragReleaseResult(uint32_t result) = 0;
    // A drag out onto the PC has ended: what only that drag decided goes.
    virtual void OnDragOutEnded() = 0;
    // A drop of the peer's files; when not asynchronous, waits until they are in the cache
    // or the receive failed (transferCanceled set).
    virtual bool ReceiveDroppedFiles(bool asynchronous, const std::wstring& targetDir) = 0;

    // The result dialogs and the failure notice the session opens; tests replace them.
    struct ResultNotices {
        void (*folderDialog)(bool secondForm) = nullptr;
        void (*resultDialog)(uint32_t kind) = nullptr;
        void (*transferFailed)(uint32_t isPad) = nullptr;
        // A receive that ran out of disk: the progress window says so instead of "failed".
        void (*transferNoSpace)(uint32_t isPad) = nullptr;
    };
    ResultNotices resultNotices;
    ProgressCallbacks progressCallbacks;

    // --- state shared with the shell
    std::atomic<uint32_t> dragState{Idle};
    std::atomic<uint32_t> isPad{0};
    std::vector<std::wstring> cachedFilePaths;
    std::vector<std::wstring> dragInFilePath;
    std::atomic<uint32_t> draggedFileCount{0};
    std::atomic<bool> releasePending{false};
    std::atomic<bool> transferCanceled{false};
    std::atomic<bool> asyncMode{false};
    std::unique_ptr<unsigned char[]> shadowBitmap;
    std::atomic<uint32_t> shadowBitmapSize{0};
    std::atomic<bool> logicalMouseReleased{false};
    std::atomic<bool> dragEnteredWindow{false};
    std::atomic<bool> justTransitFromPC{false};
    std::atomic<bool> mirrorDropSucceeded{false};
    std::atomic<bool> nudgeMouse{false};
    std::atomic<bool> setIconPosAfterDrop{false};
    // The other instance relayed a release of the drag this instance runs to our peer
    // (which then has its answer); read when a drag out is released over that instance's window.
    std::atomic<bool> releaseRelayed{false};

    // Guards the strings, lists and the thumbnail above, and those of the implementation
    // that more than one thread touches.
    mutable std::mutex dataLock;
};
