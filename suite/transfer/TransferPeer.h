#pragma once
// The peer's side of the transfer protocol (what the phone or tablet app runs), for the
// peer emulator, the tests and the benchmark. Connect authenticates both ways; then
// exactly one of SendFiles/ReceiveInto runs, matching what the engine was told to do.
//
// Threading: one thread drives a TransferPeer; Cancel may be called from any other thread
// and makes the running call return ErrCancelled at once.
#include "FileStreaming.h"
#include "SecureChannel.h"
#include "Transport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TransferModule {

class TransferPeer : private TransferObserver {
public:
    TransferPeer();
    ~TransferPeer() override;
    TransferPeer(const TransferPeer&) = delete;
    TransferPeer& operator=(const TransferPeer&) = delete;

    // secrets: the session key and both random vectors as the engine has them.
    uint32_t ConnectSocket(const std::wstring& address, uint16_t port, const SessionSecrets& secrets,
                           uint32_t timeoutMs = 10000);
    uint32_t ConnectLinkBus(const std::wstring& packageName, const std::wstring& sessionName,
                            const SessionSecrets& secrets, uint32_t timeoutMs = 10000);

    // Sends the files under their leaf names.
    uint32_t SendFiles(const std::vector<std::wstring>& paths, uint32_t blockSize);
    // Sends the files under the names given (a peer app may name them as it likes).
    uint32_t SendNamedFiles(const std::vector<OutgoingFile>& files, uint32_t blockSize);
    // Receives into folder; the final paths of the files written are appended to arrived.
    uint32_t ReceiveInto(const std::wstring& folder, std::vector<std::wstring>* arrived = nullptr);

    void Cancel();
    void Close();
    // How long a blocked read or write waits for the engine (default 30 s); before Connect.
    void SetIoTimeoutMs(uint32_t ms) { ioTimeoutMs = ms; }

    void SetProgressHandler(std::function<void(int64_t total, int64_t done)> handler) { progress = std::move(handler); }
    // Test hook: the connected channel, for sending hand-made records or tampering.
    SecureChannel* Channel() { return channel.get(); }
    // Test hook: called before each sealed record goes out (see SecureChannel::SetTamperHook).
    void SetTamperHook(SecureChannel::TamperHook hook);

private:
    uint32_t Finish(uint32_t error, uint8_t expectedDirection);
    uint32_t AfterConnect(uint32_t error, std::unique_ptr<Stream> stream, const SessionSecrets& secrets,
                          uint32_t timeoutMs);
    void OnProgress(int64_t total, int64_t done) override;
    void OnFileArrived(const std::wstring& path) override;

    CancelSignal cancel;
    std::unique_ptr<SecureChannel> channel;
    uint8_t engineDirection = 0;
    uint32_t ioTimeoutMs = 30000;
    SecureChannel::TamperHook tamper;
    std::function<void(int64_t, int64_t)> progress;
    std::vector<std::wstring>* arrivedOut = nullptr;
};

} // namespace TransferModule
