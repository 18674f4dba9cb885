/*
 * Plays the suite's side of a mirror-window drag, using a link subscribed to the mirror and aux
 * targets and a centred mirror window. It relays files from one peer to another in two transfer
 * legs through a per-process staging folder. Start must run before MoveFiles, since it creates
 * that folder and puts fresh session secrets into the process-wide security object the engines
 * read. In each leg a TransferService engine runs here while a TransferPeer thread plays the peer.
 * Arrived files are printed with size and SHA-256.
 */
#include "MirrorSuite.h"

#include "Channel.h"
#include "Checksum.h"
#include "SecurityEncryptUtil.h"
#include "TransferPeer.h"
#include "TransferService.h"
#include "platform/StringConv.h"
#include "messages/MessageIds.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <mutex>
#include <thread>

namespace Emu {

namespace {

using TransferModule::ControlCmd;
using TransferModule::SimpleFile::CallbackParam;
using TransferModule::SimpleFile::ICallbackParam;
using TransferModule::SimpleFile::TransferService;
namespace Kind = TransferModule::SimpleFile;

constexpr uint32_t kSuiteBlockSize = 262144;

// Every id from the file-info notification through the unsupported-file notification, inclusive,
// plus the dialog choice.
std::vector<int32_t> NotifyIds()
{
    std::vector<int32_t> ids;
    for (int32_t id = Msg::MSG_NOTIFY_FILE_INFO; id <= Msg::MSG_NOTIFY_DRAG_FILE_NOT_SUPPORT; ++id) {
        ids.push_back(id);
    }
    ids.push_back(Msg::MSG_DIALOG_CHOICE);
    return ids;
}

// One engine session of the suite: waits for its server and for its end.
class SuiteEngine {
public:
    // The engine calls OnEvent, which updates port, ended and error under the lock and wakes any
    // waiter.
    SuiteEngine() : engine([this](const ICallbackParam& p) { OnEvent(p); }, true) {}

    void Control(const ControlCmd& command) { engine.DoControl(command); }

    // Opens on loopback; the port once the server listens, 0 on failure.
    uint16_t Open(DWORD timeoutMs)
    {
        Control(ControlCmd(TransferModule::CmdOpen, {L"SOCKET", L"127.0.0.1", L"48331"}));
        std::unique_lock<std::mutex> guard(lock);
        // Returns as soon as the server reports its port or the engine ends; a failure or a
        // timeout leaves port at 0.
        changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return port != 0 || ended; });
        return port;
    }
    // The engine's result: 0 when it finished.
    uint32_t WaitEnd(DWORD timeoutMs)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return ended; })) {
            // Marks a timeout, kept apart from any result the engine reports.
            return 0xFFFFFFFFu;
        }
        return error;
    }

private:
    void OnEvent(const ICallbackParam& param)
    {
        const auto* p = dynamic_cast<const CallbackParam*>(&param);
        if (p == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        if (p->kind == Kind::ServerStarted) {
            port = static_cast<uint16_t>(p->statusValue);
        } else if (p->kind == Kind::Finished) {
            ended = true;
        } else if (p->kind == Kind::Error || p->kind == Kind::ServerFailed) {
            ended = true;
            // An error event with code 0 is stored as 1, so error is nonzero whenever an error or
            // server failure was seen.
            error = p->errorCode == 0 ? 1 : p->errorCode;
        }
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    uint16_t port = 0;
    bool ended = false;
    uint32_t error = 0;
    // Last: destroyed first, so no event arrives while the rest goes.
    TransferService engine;
};

// A peer's end of one leg, on its own thread while the engine runs here.
uint32_t RunLeg(SuiteEngine& suite, DWORD timeoutMs, const TransferModule::SessionSecrets& secrets,
                const std::function<uint32_t(TransferModule::TransferPeer&)>& peerSide)
{
    const uint16_t port = suite.Open(timeoutMs);
    if (port == 0) {
        std::printf("emulator: mirror: the suite's engine did not listen\n");
        // Kept distinct from the engine's timeout value 0xFFFFFFFF.
        return 0xFFFFFFFEu;
    }
    uint32_t peerError = 0;
    // Captures peerError by reference; it is read only after the join.
    std::thread peer([&] {
        TransferModule::TransferPeer end;
        peerError = end.ConnectSocket(L"127.0.0.1", port, secrets, timeoutMs);
        if (peerError == 0) {
            peerError = peerSide(end);
        }
        end.Close();
    });
    const uint32_t engineError = suite.WaitEnd(timeoutMs);
    peer.join();
    // The engine's error wins; the peer's error counts only when the engine finished with 0.
    return engineError != 0 ? engineError : peerError;
}

} // namespace

MirrorSuite::MirrorSuite(const std::wstring& pipe)
    : link({Msg::TARGET_NOTIFY_MIRROR, Msg::TARGET_NOTIFY_AUX}, NotifyIds(), pipe)
{
}

MirrorSuite::~MirrorSuite()
{
    window.Stop();
    // RemoveDirectoryW removes only an empty folder, so this works only once the staged files are
    // gone.
    if (!staging.empty()) {
        RemoveDirectoryW(staging.c_str());
    }
}

bool MirrorSuite::Start(DWORD timeoutMs)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    staging = std::wstring(temp) + L"bd-mirror-suite-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(staging.c_str(), nullptr);
    // The suite's session with the peers; the engine of this process reads it from here.
    secrets = NewSessionSecrets();
    SecurityEncryptUtil* security = SecurityEncryptUtil::GetInstance();
    security->SetSessionKey(secrets.key);
    security->SetIsSupportChallengeResponse(true);
    security->SetRemoteRandomVector(secrets.peerVector);
    security->SetLocalRandomVector(secrets.pcVector);

    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    // A 400 by 300 window centred on the primary screen; on a 1920 by 1080 screen it spans 760,390
    // to 1160,690.
    const RECT rect{cx / 2 - 200, cy / 2 - 150, cx / 2 + 200, cy / 2 + 150};
    // True only when the link connects in time and the window starts; the staging folder and
    // secrets are set up either way.
    return link.WaitConnected(timeoutMs) && window.Start(rect, Fixture::TargetShape::Mirror);
}

uint32_t MirrorSuite::MoveFiles(const std::vector<PeerFile>& files, const std::wstring& folder,
                                const char* destinationName, DWORD timeoutMs, std::vector<std::wstring>& arrived)
{
    std::vector<std::wstring> sourcePaths;
    for (const PeerFile& file : files) {
        sourcePaths.push_back(file.path);
    }
    // Leg one: the source peer sends to the suite.
    std::vector<std::wstring> staged;
    uint32_t error = 0;
    {
        SuiteEngine in;
        in.Control(ControlCmd(TransferModule::CmdReceiveDir, {staging}));
        error = RunLeg(in, timeoutMs, secrets,
                       [&](TransferModule::TransferPeer& peer) { return peer.SendFiles(sourcePaths, kSuiteBlockSize); });
    }
    // The staged paths assume leg one wrote each file under its own name in the staging folder.
    for (const PeerFile& file : files) {
        staged.push_back(staging + L"\\" + file.name);
    }
    std::printf("emulator: mirror: the suite took %zu file(s) from the source peer, error 0x%08X\n", files.size(),
                static_cast<unsigned>(error));
    // Leg two: the suite sends them on to the destination peer.
    if (error == 0) {
        SuiteEngine out;
        out.Control(ControlCmd(TransferModule::CmdSendFiles, staged));
        error = RunLeg(out, timeoutMs, secrets,
                       [&](TransferModule::TransferPeer& peer) { return peer.ReceiveInto(folder, &arrived); });
        std::printf("emulator: mirror: the suite passed %zu file(s) on to the destination peer, error 0x%08X\n",
                    arrived.size(), static_cast<unsigned>(error));
    }
    // Staged copies are deleted whether or not leg two ran.
    for (const std::wstring& path : staged) {
        DeleteFileW(path.c_str());
    }
    for (const std::wstring& path : arrived) {
        int64_t size = 0;
        const std::string sum = Sha256OfFile(path, &size);
        // With no separator, npos plus one wraps to 0, so the whole path is printed.
        const size_t slash = path.find_last_of(L"\\/");
        std::printf("emulator: %s received \"%s\" %lld bytes sha256 %s\n", destinationName,
                    StringConv::WideToUtf8(path.substr(slash + 1)).c_str(), static_cast<long long>(size), sum.c_str());
    }
    return error;
}

} // namespace Emu
