#pragma once
// The suite's file-transfer engine (protocol: docs/transfer-protocol.md).
//
// DoControl never blocks on a transfer. Events are delivered on the engine's own thread.
// The destructor cancels what runs and joins its threads; no callback runs after it returns.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TransferModule {

struct ControlCmd {
    explicit ControlCmd(int32_t code) : code(code) {}
    ControlCmd(int32_t code, std::vector<std::wstring> args) : code(code), args(std::move(args)) {}
    int32_t code;
    std::vector<std::wstring> args;
};

// Control codes.
enum ControlCode : int32_t {
    CmdOpen = 1,        // "SOCKET", local address, "48331" | "LINKBUS", package name, session name
    CmdReceiveDir = 2,  // receive folder
    CmdSendFiles = 3,   // full paths to send
    CmdCancel = 5,
    CmdBlockSize = 6,   // decimal, 1..1048576
    CmdCloseMode = 7,   // "close" | "no_close"
};

namespace SimpleFile {

enum CallbackKind : uint32_t {
    ServerFailed = 0,
    ServerStarted = 1,
    Progress = 7,
    Error = 8,
    Finished = 9,
    FileArrived = 10,
};

struct ICallbackParam {
    virtual ~ICallbackParam() = default;
};

struct CallbackParam : ICallbackParam {
    uint32_t kind = 0;
    uint32_t errorCode = 0;
    uint32_t fileFlag = 0;
    int64_t totalBytes = 0;
    int64_t doneBytes = 0;
    std::wstring filePath;
    uint32_t statusValue = 0;
};

using Callback = std::function<void(const ICallbackParam&)>;

class TransferService {
public:
    TransferService(Callback callback, bool flag);
    virtual ~TransferService();
    virtual void DoControl(const ControlCmd& cmd);

    TransferService(const TransferService&) = delete;
    TransferService& operator=(const TransferService&) = delete;

protected:
    // For test doubles: no engine behind it.
    TransferService();

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
};

} // namespace SimpleFile
} // namespace TransferModule
