#pragma once
// The drag-and-drop service: one process-wide object that carries every drag between the
// PC and the peer.
//
// Life cycle: created by the key-mouse channel-open message (BasicModeInit), destroyed by
// the basic-exit message (Teardown). GetInstance() hands out a shared reference taken under
// instanceLock; a thread keeps its reference until it is done, so teardown never frees the
// object under it.
//
// Threads: the IPC delivery thread (handlers), the UI thread (drop window, drop target,
// drag out), the transfer engine's thread and short workers all use it. Scalar fields are
// atomic; strings and lists that two threads touch are guarded by dataLock, which is never
// held across an IPC send, a wait or an OLE call.
#include "TransferService.h"
#include "platform/Scoped.h"
#include "shell/DesktopIconPlacement.h"
#include "shell/DragSession.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DragDropService : public DragSession, public std::enable_shared_from_this<DragDropService> {
public:
    using PostIpcCb = std::function<bool(int32_t target, int32_t msgId, const std::string& body, bool flag)>;
    using SendIpcCb = std::function<bool(int32_t target, int32_t msgId, const std::string& body, std::string& reply, bool flag)>;
    using TransferFactory = std::function<std::unique_ptr<TransferModule::SimpleFile::TransferService>(
        TransferModule::SimpleFile::Callback callback)>;

    DragDropService();
    ~DragDropService();
    DragDropService(const DragDropService&) = delete;
    DragDropService& operator=(const DragDropService&) = delete;

    // --- life cycle -------------------------------------------------------------------
    static std::shared_ptr<DragDropService> GetInstance();
    static void BasicModeInit(const std::string& localIp, uint32_t isPad, uint32_t networkType, const std::string& networkId);
    // The basic-exit teardown: reports a running transfer as failed, cancels the engine,
    // wakes every waiter and drops the singleton.
    static void Teardown();
    static void ClearCacheDir();
    // Tests choose the transfer engine; null restores the real one.
    static void SetTransferFactory(TransferFactory factory);

    void SetPostIpcCb(PostIpcCb callback);
    void SetSendIpcCb(SendIpcCb callback);
    bool PostIpcMessage(int32_t target, int32_t msgId, const std::string& body, bool flag);
    bool SendIpcMessage(int32_t target, int32_t msgId, const std::string& body, std::string& reply);

    // --- checks ---------------------------------------------------------------------------
    bool IsDirector(const std::wstring& path);
    static bool IsOtherDragWindowOpen();
    bool IsSupportFileType(const std::wstring& path);

    // --- notify family: stores and relays between the two instances -----------------------
    void StoreFileInfo(const std::string& info, uint32_t count);
    void StoreTextInfo(uint32_t count, const std::string& info);
    void StoreMirrorDrag(uint64_t size, uint32_t count, const std::string& info);
    void ClearMirrorDrag();
    void RelayNotifyDragRelease(const std::string& body);
    void RelayNotifyDragTransfer(const std::string& body);
    void RelayNotifySessionInfo(const std::string& body);
    void RelayNotifyDragNoSpace(const std::string& body);
    void RelayNotifyDragCancelTransfer(const std::string& body);
    void RelayNotifyDragException();
    void RelayNotifyDragFileNotSupport();
    void OnDragTransferComplete();
    void OnDropMirrorWndSuccess();

    // --- drag-origin flags (pcDragNotified, justTransitFromPC, mirrorDropSucceeded,
    // dragFromMirror, startFromMirrorWnd, releaseRelayed)
    // A relayed drag is over, whatever its outcome (completion, cancel, no space, exception):
    // nothing of it may steer the next drag.
    void ClearDragOriginFlags();
    // A drag out onto the PC has ended: what only that drag decided goes. A relayed transfer
    // it started (justTransitFromPC, startFromMirrorWnd) keeps its flags until it ends.
    void OnDragOutEnded() override;
    // A drop onto the mirror window that still waits for the relay's outcome ends as failed;
    // false when no such drop waits.
    bool FailWaitingMirrorDrop();

    // --- operations behind the other handlers (key-mouse, release, incoming data, transfer)
    void OnStopShare(const std::string& body);
    void OnKeyMouseCallback(const std::string& command, uint32_t value);
    void OnDragCancelTransfer(const std::string& body);
    void OnDragException();
    void OnDragFileReceived(const std::string& body);
    void OnDragNoSpace(const std::string& body);
    void OnDragReleasedReceived(const std::string& body);
    void OnDragTextReceived(const std::string& body);
    void CancelBasicModeFileTransfer();
    void OnTransferCallback(const TransferModule::SimpleFile::ICallbackParam& param);

    // Hands a command to the engine if there is one; false when there is none.
    bool DoEngineControl(const TransferModule::ControlCmd& cmd);
    bool HasEngine() const;

    // Message ids and targets by instance kind.
    int32_t ById(int32_t padId, int32_t phoneId) const { return isPad != 0 ? padId : phoneId; }

    // --- fields -------------------------------------------------------------------------
    std::recursive_mutex cacheLock;
    UniqueHandle getFileEvent;
    std::vector<std::wstring> sendFileNames;
    std::vector<std::wstring> noSupportDirFiles;
    std::vector<std::wstring> unsupportedTypeFiles;
    std::vector<std::wstring> inaccessibleFiles;
    // Set once the drop after a release has checked dragInFilePath (only the checked list is
    // ever handed to the engine); used up by the send it allows.
    std::atomic<bool> sendListChecked{false};
    std::atomic<uint64_t> sendTotalSize{0};
    std::atomic<uint64_t> receiveTotalSize{0};
    std::atomic<uint64_t> receivedSize{0};
    std::atomic<uint32_t> lastReceivePercent{0};
    std::wstring cacheDir;
    std::unique_ptr<TransferModule::SimpleFile::TransferService> fileTransferModule;
    std::atomic<uint32_t> lastSendPercent{0};
    std::atomic<bool> transferInProcess{false};
    std::atomic<uint32_t> serverPort{0};
    std::wstring localIp;
    std::atomic<bool> requestDragPending{false};
    std::wstring receivedText;
    std::string shadowContent;
    std::atomic<uint32_t> stopShareDragState{0};
    std::atomic<uint32_t> stopShareDragStateAtDrop{0};
    std::atomic<bool> stopShareDragHandled{false};
    std::wstring receiveDir;
    std::atomic<bool> shareRestrictedDrag{false};
    std::atomic<bool> containsUnsupportedFile{false};
    std::atomic<bool> mouseShared{false};
    std::string fileInfo;
    std::atomic<uint32_t> fileInfoCount{0};
    std::atomic<bool> pcDragNotified{false};
    std::atomic<bool> dragFromMirror{false};
    std::atomic<uint64_t> mirrorDragSize{0};
    std::atomic<bool> startFromMirrorWnd{false};
    std::atomic<uint32_t> mirrorDragCount{0};
    std::atomic<uint32_t> networkType{0};
    std::string networkId;
    std::atomic<uint32_t> textInfoCount{0};
    std::string textInfo;
    std::string mirrorDragInfo;
    std::vector<std::wstring> droppedFileNames;
    std::atomic<int32_t> dropPointX{0};
    std::atomic<int32_t> dropPointY{0};
    std::atomic<bool> peerDragIncoming{false};

    // --- key-mouse commands and pointer handling
    // Pointer crossings reported by the host ("START" away to the peer, "END" back, "POST_END"
    // with the physical button mask). Run on the IPC delivery thread.
    void OnCommandStart();
    void OnCommandEnd();
    void OnCommandPostEnd(uint32_t buttonMask);
    // Continues on the PC a drag the peer had going: presses the button on the drop window
    // when needed and asks the peer for the drag.
    void MouseDownAndRequestDrag();
    bool DownMouseAtDragDropWindow();
    static bool IsPointInDragWindow(int32_t x, int32_t y);
    // IsPointInDragWindow (or, with `rectOnly`, IsPointInDragWindowRect), given a moment for
    // a window placed from another thread.
    static bool WaitPointInDragWindow(POINT point, bool rectOnly);
    bool IsOverDragWindow(int32_t x, int32_t y) override { return IsPointInDragWindow(x, y); }
    static bool IsPointInDragWindowRect(int32_t x, int32_t y);
    static bool IsForegroundWindowRunAsUser();
    // Physical state when this process may act on the foreground process and the drag did
    // not start from the mirror window; otherwise the host is asked.
    bool IsLeftButtonPressed() override;
    bool IsRightButtonPressed() override;
    // Releases the one button the module still holds (left first).
    void ReleaseLogicalMouse() override;
    void SendMouseEventToHost(uint32_t flags);
    bool QueryKeyStateFromHost(int32_t virtualKey);
    void SendDragReleaseResult(uint32_t result) override;

    // --- PC to peer: notifications, release, transfer events
    // Announcing a PC drag to the peer; UI thread, from the drop target's callbacks.
    void SendTextNotify(const std::wstring& text) override;
    // Ends a text drag whose UTF-8 form has `utf8Bytes` bytes, over the limit (also called
    // by the drop target, which measures a long text before copying it).
    void RefuseTextTooLong(std::size_t utf8Bytes) override;
    void SendFileNotifyStart() override;
    // The other instance's drag out reached this window: announced from the file info that
    // instance relayed, with no local path. False when no such info waits.
    bool AnnounceRelayedDrag() override;
    // Filters dragInFilePath down to the sendable files and sends their names.
    void SendFileNotifyMid();
    void ParseDragInPureFileName();
    void ParseFileTotalSize();
    // Release statuses of the peer (IPC delivery thread).
    void OnDragReleasedDoNotCheck(const std::string& body);
    void OnDragReleasedDoCheckDeal(const std::string& body);
    void OnDragReleasedSessionReady(const std::string& body);
    // The drop after a release with check completed (UI thread).
    void OnDragReleasedDoCheck() override;
    // The list end with the port; UI thread or the engine's thread.
    void SendFileNotifyEnd();
    // Engine events (engine thread).
    void BasicModeServerStatusChangeNotifyCb(uint32_t status, uint32_t value, uint32_t errorCode);
    void BasicModeFileTranErrorCb(const TransferModule::SimpleFile::CallbackParam& param);
    void BasicModeFileTranFinishCb();
    // End of a PC-to-peer drag over the drop window (UI thread).
    void OnDropDone() override;
    // Receive side: one file written by the engine, and the icon placement after an
    // asynchronous receive onto the desktop.
    void OnFileArrived(const std::string& path, uint32_t fileFlag);
    void StartIconPlacement();

    // The result dialogs and the failure notice this flow opens (resultNotices starts with them).
    static ResultNotices DefaultResultNotices();

    // --- desktop icon placement
    // A desktop drop asking for its files: forgets the names of an earlier receive and keeps
    // the cursor position, in the desktop view's coordinates, as the drop point.
    void RecordIconDropPoint();
    // The top-left corner of the virtual desktop (negative where a display lies left of or
    // above the primary one); `point` is left unchanged on failure.
    static void QueryRealPointOnScreen(POINT& point);
    // Lays the desktop items whose names equal entries of `names` (exactly, case included) on
    // a grid centred on (x, y), waiting up to `settleMs` for each to be listed; true when
    // placed or when the desktop arranges itself, false when there is no desktop view or
    // nothing matched.
    static bool SetIconPos(const std::vector<std::wstring>& names, int32_t x, int32_t y,
                           DWORD settleMs = DesktopIcons::kSettleMs);
    // The icon worker's body (own COM apartment): places the arrived names at the drop point.
    void SetIconPosEx();

    // --- peer to PC: incoming drag data and receive
    // Peer drag messages (IPC delivery thread). The shadow bytes, receivedText and
    // shadowBitmap are written under dataLock; a reader takes them under it too (a new
    // shadow frees the old bitmap).
    void OnDragFileReceiveFileListStart(int32_t hash, int32_t sequence, std::string shadow);
    void OnDragFileReceivedFileListEnd(const std::string& body);
    void OnDragFileReceivedFileListEndEx(const std::string& body);
    void PraseReceivedFileListEndNames(const std::string& names);
    // Space check and names of a list end; false when the transfer must not start.
    bool ParseReceivedDragFileList(int64_t totalSize, const std::string& names);
    void SetDragShadowBitmap();
    bool CheckShadowAndMouseAvailable();
    void RelayTextInfo(int32_t value, const std::string& info);
    // Receive side of the engine.
    void ToStartTransfer();
    // A drop of the peer's files (UI thread). Asynchronous: returns at once. Otherwise waits
    // until the files are in the cache, or the transfer fails, is cancelled, the service is
    // torn down or the peer stays silent too long; false (and transferCanceled set) when
    // the files did not arrive.
    bool ReceiveDroppedFiles(bool asynchronous, const std::wstring& targetDir) override;
    bool DeleteDuplicateFilesInSyncMode(const std::vector<std::wstring>& names);
    // A name from the peer that may be used as one path component on this machine.
    static bool IsSafeLeafName(const std::wstring& name);
    // How long a waiting drop accepts no word from the peer (list end, progress); tests
    // shorten it. 0 restores the default of 30 s.
    // The host was asked to end (process exit, the exit event, a failed heartbeat): a drop
    // that waits for the peer's files gives up at once, or the host's UI thread could not
    // reach its quit until the peer's silence limit. Set once per process; tests clear it.
    static void SetHostQuitting(bool quitting);
    static void SetPeerSilenceLimitMs(uint32_t milliseconds);
    // The least rate, in bytes per second over the silence limit, at which a waiting drop
    // keeps receiving; tests change it. 0 restores the default of 16 KiB/s.
    static void SetPeerRateFloor(uint32_t bytesPerSecond);
    // True while a drop waits for the peer's files on the UI thread.
    std::atomic<bool> receiveWaiting{false};
    // Counts the peer's list ends; a waiting drop sees the peer is still there.
    std::atomic<uint64_t> peerActivity{0};
    // How long a drop onto the mirror window accepts no word from the relay once the list
    // end went there; tests shorten it. 0 restores the default of 20 minutes.
    static void SetRelaySilenceLimitMs(uint32_t milliseconds);
    // Counts the notify-family messages from the other instance and the mirror side.
    std::atomic<uint64_t> relayActivity{0};
    // Every notify-family message counts and stamps the relay's last word.
    void NoteRelayActivity();
    // A relayed drag whose other side said nothing for the relay silence limit is over: its
    // flags go, so that a later drag is not steered into a relay nobody answers. True when
    // it ended one.
    bool ExpireSilentRelay();

private:
    // Takes the engine out under its lock; the caller destroys it outside the lock
    // (the engine's destructor joins the thread that may be calling back into us).
    std::unique_ptr<TransferModule::SimpleFile::TransferService> TakeEngine();
    bool PassToOtherInstance(int32_t notifyId, const std::string& transitBody);

    // steady-clock milliseconds of the relay's last word
    std::atomic<int64_t> lastRelayWordMs{0};
    mutable std::mutex engineLock;
    PostIpcCb postIpcCb;
    SendIpcCb sendIpcCb;
    mutable std::mutex callbackLock;
};

// The module-wide singleton and the lock over its creation and destruction.
extern std::shared_ptr<DragDropService> sInstance;
extern std::mutex instanceLock;
