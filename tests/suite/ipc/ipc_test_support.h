#pragma once
// Fixtures for the IPC tests: a hub per test on a pipe name of its own, clients,
// an inbox that records deliveries, and a raw pipe client that writes frames byte by byte.
#include "IPCMessageClient.h"
#include "IpcHub.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ipctest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int32_t kHostPad = 0x0069;
constexpr int32_t kDrag = 0x0049;
constexpr int32_t kNotifyPhone = 0x0070;
constexpr int32_t kProgress = 0x0059;
constexpr int32_t kMirror = 0x0051;

struct HandleCloser {
    void operator()(HANDLE h) const
    {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
};
using ScopedHandle = std::unique_ptr<void, HandleCloser>;

// Unique per process and call: ctest runs two test processes at once.
std::wstring UniquePipeName();

struct Delivery {
    int32_t msgId = 0;
    int32_t target = 0;
    int32_t source = 0;
    bool isRequest = false;
    bool flag = false;
    bool nullBody = false;
    int32_t bodyLength = 0;
    std::string body;
};

class Inbox {
public:
    // Records the item, then runs `then` (e.g. to SetReply) on the delivery thread.
    IPCMessageClient::Handler Handler(std::function<void(TagIPCMessageItem&)> then = {});
    bool WaitCount(size_t n, std::chrono::milliseconds limit = 10s);
    std::vector<Delivery> Items();
    size_t Count();

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Delivery> items;
};

class HubEvents {
public:
    IpcHub::EventSink Sink();
    size_t Count(IpcHub::Event e);
    bool WaitFor(IpcHub::Event e, size_t n = 1, std::chrono::milliseconds limit = 10s);

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<IpcHub::Event> events;
};

// Post/send with a body held by a string.
bool Post(IPCMessageClient& c, int32_t target, int32_t msgId, const std::string& body, bool flag = false);
bool Send(IPCMessageClient& c, int32_t target, int32_t msgId, const std::string& body, std::string& reply,
          uint32_t timeoutMs);

// A frame built by hand from the documented layout.
struct RawFrame {
    uint32_t magic = 0x43504951;
    uint16_t version = 1;
    uint16_t kind = 2;
    uint32_t source = 0;
    uint32_t target = 0;
    uint32_t msgId = 0;
    uint32_t seq = 0;
    uint8_t flag = 0;
    uint8_t status = 0;
    uint16_t reserved = 0;
    uint32_t bodyLength = 0;
    std::string body;

    std::string Bytes() const; // header (with bodyLength as set) and body
};

enum class ReadResult { Ok, Closed, TimedOut };

// A client that speaks the wire format itself.
class RawClient {
public:
    explicit RawClient(const std::wstring& pipe);
    ~RawClient();
    bool Connected() const { return handle != INVALID_HANDLE_VALUE; }
    bool Write(const std::string& bytes);
    ReadResult Read(std::string& out, size_t n, std::chrono::milliseconds limit);
    ReadResult ReadFrame(RawFrame& f, std::chrono::milliseconds limit);
    // Registers a module and consumes the acknowledgement.
    bool Register(uint16_t module);
    void Close();

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
};

class HubTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<IPCMessageClient> Connect(int32_t module);

    std::wstring pipe = UniquePipeName();
    HubEvents events;
    std::unique_ptr<IpcHub> hub;
};

} // namespace ipctest
