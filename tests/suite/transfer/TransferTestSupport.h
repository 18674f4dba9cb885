#pragma once
// Fixtures for the transfer tests: scratch folders under %TEMP%, files with known bytes,
// and an engine whose events are recorded for the test to wait on.
#include "FileStreaming.h"
#include "SecureChannel.h"
#include "TransferErrors.h"
#include "TransferPeer.h"
#include "TransferService.h"
#include "WireFormat.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TransferTest {

using TransferModule::SimpleFile::CallbackParam;

// A folder under %TEMP% removed (with its content) when the fixture goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::wstring& Path() const { return path; }
    std::wstring Sub(const std::wstring& name) const;  // creates the sub-folder

private:
    std::wstring path;
};

// Deterministic content: byte i of file seed is (i * 31 + seed * 7 + i / 251) & 0xFF.
void WriteFile(const std::wstring& path, uint64_t size, uint32_t seed);
void WriteText(const std::wstring& path, const std::string& text);
std::string ReadAll(const std::wstring& path);
bool SameBytes(const std::wstring& a, const std::wstring& b);
// Names in folder (not recursive), hidden ones included, "." and ".." excluded.
std::vector<std::wstring> ListDir(const std::wstring& folder);

TransferModule::SessionSecrets TestSecrets();
// Installs TestSecrets() in SecurityEncryptUtil and short timeouts.
void InstallSession(uint32_t peerWaitMs = 3000, uint32_t handshakeMs = 2000);

// An engine whose events are recorded.
class RecordingEngine {
public:
    RecordingEngine();
    ~RecordingEngine();
    void Control(int32_t code, std::vector<std::wstring> args = {});
    // Waits until an event of kind arrives (true) or timeoutMs passes.
    bool WaitFor(uint32_t kind, uint32_t timeoutMs = 10000);
    std::vector<CallbackParam> Events();
    bool Has(uint32_t kind);
    CallbackParam First(uint32_t kind);
    void Destroy();
    // Runs on the engine thread for every event, before it is recorded.
    void OnEvent(std::function<void(const CallbackParam&)> hook) { eventHook = std::move(hook); }
    // Counts events that arrive after the test said none may come.
    void ForbidEvents() { forbidden = true; }
    int LateEvents() const { return lateEvents; }

private:
    std::unique_ptr<TransferModule::SimpleFile::TransferService> engine;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<CallbackParam> events;
    std::function<void(const CallbackParam&)> eventHook;
    std::atomic<bool> forbidden{false};
    std::atomic<int> lateEvents{0};
};

// Opens the engine's socket endpoint on the loopback address and connects peer to it with
// TestSecrets(). Returns the peer's result (or ErrNoPeer when the engine did not start).
uint32_t OpenAndConnect(RecordingEngine& engine, TransferModule::TransferPeer& peer);

// Unique LINKBUS session name for this process and test.
std::wstring UniqueSession();

// Hand-made records on a connected channel (the peer's side), for protocol faults.
uint32_t SendRecord(TransferModule::SecureChannel* ch, uint8_t type, const TransferModule::Wire::Writer& w);
void SendBegin(TransferModule::SecureChannel* ch, uint32_t count, uint64_t total, uint32_t block);
void SendFileHeader(TransferModule::SecureChannel* ch, uint64_t size, const std::string& name);
void SendData(TransferModule::SecureChannel* ch, uint32_t size);
void SendFileEnd(TransferModule::SecureChannel* ch, uint64_t bytes, uint32_t records);
void SendEnd(TransferModule::SecureChannel* ch, uint32_t count, uint64_t total);

} // namespace TransferTest
