#include "Receive.h"

#include "Checksum.h"
#include "Stamps.h"
#include "TransferPeer.h"
#include "messages/MessageIds.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace Emu {

uint32_t ReceiveFiles(const std::wstring& folder, uint16_t port, const TransferModule::SessionSecrets& secrets,
                      uint32_t timeoutMs, DWORD pauseMs, PeerLink& link, std::vector<ArrivedFile>& arrived)
{
    TransferModule::TransferPeer peer;
    // Captured by reference in the handler below, so "first-bytes" is stamped once: at the first
    // progress call with a nonzero done.
    bool firstBytes = true;
    // The handler is installed only when there is a pause to play or stamps to print; otherwise
    // the receive runs without one.
    if (pauseMs != 0 || StampsEnabled()) {
        peer.SetProgressHandler([pauseMs, &firstBytes](int64_t, int64_t done) {
            if (firstBytes && done > 0) {
                firstBytes = false;
                Stamp("first-bytes");
            }
            if (pauseMs != 0) {
                Sleep(pauseMs);
            }
        });
    }
    Stamp("connect");
    std::printf("emulator: connecting to 127.0.0.1:%u\n", static_cast<unsigned>(port));
    uint32_t error = peer.ConnectSocket(L"127.0.0.1", port, secrets, timeoutMs);
    // Stamped before the error check, so a failed connect still prints its stamp.
    Stamp("authenticated");
    if (error != 0) {
        std::printf("emulator: connect failed, error 0x%08X\n", static_cast<unsigned>(error));
        return error;
    }
    std::printf("emulator: authenticated; receiving\n");
    std::atomic<bool> receiveDone{false};
    // Polls in 100 ms waits, so it notices receiveDone at most about 100 ms after the receive ends
    // and the join below does not hang.
    std::thread watcher([&] {
        const int32_t id = link.Id(Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE);
        while (!receiveDone) {
            if (link.WaitFor(id, 100)) {
                std::printf("emulator: got the PC's cancel; the peer stops receiving\n");
                peer.Cancel();
                return;
            }
        }
    });
    std::vector<std::wstring> paths;
    error = peer.ReceiveInto(folder, &paths);
    receiveDone = true;
    // Joined before Close because the watcher may still call peer.Cancel on this peer.
    watcher.join();
    peer.Close();
    // Runs even when error is nonzero, so files written before a failure or cancel are still
    // reported; arrived is appended to, not cleared.
    for (const std::wstring& path : paths) {
        ArrivedFile file;
        file.path = path;
        file.sha256 = Sha256OfFile(path, &file.size);
        arrived.push_back(file);
    }
    if (error != 0) {
        std::printf("emulator: receive failed, error 0x%08X\n", static_cast<unsigned>(error));
    }
    return error;
}

} // namespace Emu
