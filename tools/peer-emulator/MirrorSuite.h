#pragma once
// The suite's mirror window as the module meets it: a top-level window of class
// "drag_drop_window" titled "DragDropWindow" that takes OLE drops (the mirror shape of the
// drop-target fixture), registered on the channel as the mirror side (TARGET_NOTIFY_MIRROR)
// and the auxiliary side (TARGET_NOTIFY_AUX). An instance hands it the list end of a drop
// onto the window (MSG_NOTIFY_DRAG_TRANSFER); the suite then moves the files from that
// instance's peer to the other peer, through itself with the transfer engine over
// loopback, and answers the instance with the drop's outcome.
#include <winsock2.h>

#include "DropTarget.h"
#include "PeerFiles.h"
#include "PeerLink.h"
#include "SecureChannel.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace Emu {

class MirrorSuite {
public:
    explicit MirrorSuite(const std::wstring& pipe);
    ~MirrorSuite();
    MirrorSuite(const MirrorSuite&) = delete;
    MirrorSuite& operator=(const MirrorSuite&) = delete;

    // Connects and shows the window in the middle of the screen.
    bool Start(DWORD timeoutMs);

    // The notify messages the instances send the suite (either target).
    bool WaitFor(int32_t msgId, int32_t source, DWORD timeoutMs, Received* out = nullptr)
    {
        return link.WaitFor({msgId}, source, timeoutMs, out);
    }
    bool Post(int32_t target, int32_t msgId, const std::string& body, const char* what)
    {
        return link.Post(target, msgId, body, what);
    }

    // The source peer sends `files` to the suite, which sends them on to the destination
    // peer's `folder`, and prints what arrived there with checksums. Returns 0 or the first
    // transfer error; `arrived` gets the final paths at the destination.
    uint32_t MoveFiles(const std::vector<PeerFile>& files, const std::wstring& folder, const char* destinationName,
                       DWORD timeoutMs, std::vector<std::wstring>& arrived);

    Fixture::DropTargetWindow& Window() { return window; }

private:
    LinkCore link;
    Fixture::DropTargetWindow window;
    // The suite's own session with the peers (not the module's).
    TransferModule::SessionSecrets secrets;
    std::wstring staging;
};

} // namespace Emu
