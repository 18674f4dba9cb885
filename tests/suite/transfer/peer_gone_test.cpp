// The engine notices at once when the other side stops: a receiver that aborts or closes
// while the engine is still sending, and a peer still writing when the engine is cancelled.
// Each case would otherwise end only at a stall limit, so the error code tells them apart.
#include "TransferTestSupport.h"

#include <windows.h>

#include "platform/Scoped.h"

#include <gtest/gtest.h>

#include <thread>
#include <cstdio>

using namespace TransferTest;
using namespace TransferModule;

namespace {

// Long enough that a run which waits for it ends with ErrTimeout, not the right error.
constexpr uint32_t kStallMs = 6000;

// Set by the engine's first progress event: the transfer is under way.
class ProgressSignal {
public:
    explicit ProgressSignal(RecordingEngine& engine) : event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        engine.OnEvent([this](const SimpleFile::CallbackParam& p) {
            if (p.kind == SimpleFile::Progress) SetEvent(event.Get());
        });
    }
    ProgressSignal(const ProgressSignal&) = delete;
    ProgressSignal& operator=(const ProgressSignal&) = delete;
    bool Wait() { return WaitForSingleObject(event.Get(), 10000) == WAIT_OBJECT_0; }

private:
    UniqueHandle event;
};

enum class ReceiverStops { AbortRecord, Close };

struct StopCase {
    const char* name;
    ReceiverStops how;
    uint32_t expected;
};

class TransferSendingEngine : public ::testing::TestWithParam<StopCase> {};

TEST_P(TransferSendingEngine, EndsWithTheReceiversOwnReasonWhenItStopsMidFile)
{
    InstallSession(kStallMs);
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    WriteFile(src + L"\\large.bin", 48 * 1024 * 1024, 11);
    RecordingEngine engine;
    engine.Control(6, {L"16384"});
    engine.Control(3, {src + L"\\large.bin"});
    TransferPeer peer;
    ASSERT_EQ(OpenAndConnect(engine, peer), 0u);
    SecureChannel* c = peer.Channel();
    // Take a few records, so that the engine is in the middle of the file, then stop reading.
    for (int i = 0; i < 6; ++i) {
        uint8_t type = 0;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(c->Receive(&type, &payload, &length), 0u);
    }
    if (GetParam().how == ReceiverStops::AbortRecord) {
        Wire::Writer w;
        w.U32(ERROR_DISK_FULL);
        ASSERT_EQ(SendRecord(c, Wire::Abort, w), 0u);
        ASSERT_EQ(c->Flush(), 0u);
    } else {
        peer.Close();
    }
    ASSERT_TRUE(engine.WaitFor(SimpleFile::Error, kStallMs + 4000));
    EXPECT_EQ(engine.First(SimpleFile::Error).errorCode, GetParam().expected);
    EXPECT_FALSE(engine.Has(SimpleFile::Finished));
    peer.Close();
}

INSTANTIATE_TEST_SUITE_P(Table, TransferSendingEngine,
                         ::testing::Values(StopCase{"AbortRecord", ReceiverStops::AbortRecord, ErrPeerAborted},
                                           StopCase{"Close", ReceiverStops::Close, ErrDisconnected}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Transport {
    const char* name;
    bool socket;
};

class TransferCancelledEngine : public ::testing::TestWithParam<Transport> {};

// A peer that goes on writing (it never hears of the cancel) must fail as soon as the engine
// drops the connection. Several rounds: a close that lets a blocked write live on showed up
// only now and then.
TEST_P(TransferCancelledEngine, ClosesSoThatAPeerStillWritingFailsAtOnce)
{
    InstallSession(kStallMs);
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    const std::wstring dst = scratch.Sub(L"dst");
    WriteFile(src + L"\\large.bin", 96 * 1024 * 1024, 12);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        RecordingEngine engine;
        ProgressSignal progressed(engine);
        engine.Control(2, {dst});
        const std::wstring session = UniqueSession() + std::to_wstring(round);
        if (GetParam().socket) {
            engine.Control(1, {L"SOCKET", L"127.0.0.1", L"48331"});
        } else {
            engine.Control(1, {L"LINKBUS", L"qx.test", session});
        }
        ASSERT_TRUE(engine.WaitFor(SimpleFile::ServerStarted));
        TransferPeer peer;
        peer.SetIoTimeoutMs(kStallMs);
        const uint32_t connected =
            GetParam().socket
                ? peer.ConnectSocket(L"127.0.0.1",
                                     static_cast<uint16_t>(engine.First(SimpleFile::ServerStarted).statusValue),
                                     TestSecrets())
                : peer.ConnectLinkBus(L"qx.test", session, TestSecrets());
        ASSERT_EQ(connected, 0u);
        uint32_t peerResult = 0;
        std::thread sender([&] { peerResult = peer.SendFiles({src + L"\\large.bin"}, 65536); });
        const bool sawProgress = progressed.Wait();
        engine.Control(5);
        sender.join();
        ASSERT_TRUE(sawProgress);
        EXPECT_EQ(peerResult, static_cast<uint32_t>(ErrDisconnected));
        EXPECT_FALSE(engine.Has(SimpleFile::Error));
    }
}

INSTANTIATE_TEST_SUITE_P(Both, TransferCancelledEngine,
                         ::testing::Values(Transport{"Socket", true}, Transport{"LinkBus", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A program the host starts while a transfer runs (with handle inheritance, as some ways of
// starting one do) must not keep the connection alive after a cancel: the engine's sockets
// are never inheritable, so the peer still fails at once.
TEST(TransferCancelWithAChildProcess, DoesNotLetTheChildKeepTheConnectionOpen)
{
    InstallSession(kStallMs);
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    const std::wstring dst = scratch.Sub(L"dst");
    WriteFile(src + L"\\large.bin", 96 * 1024 * 1024, 13);
    RecordingEngine engine;
    ProgressSignal progressed(engine);
    engine.Control(2, {dst});
    TransferPeer peer;
    peer.SetIoTimeoutMs(kStallMs);
    ASSERT_EQ(OpenAndConnect(engine, peer), 0u);
    uint32_t peerResult = 0;
    std::thread sender([&] { peerResult = peer.SendFiles({src + L"\\large.bin"}, 65536); });
    const bool sawProgress = progressed.Wait();
    // A child that lives until its input closes, started with every inheritable handle.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE childIn = nullptr;
    HANDLE feed = nullptr;
    ASSERT_TRUE(CreatePipe(&childIn, &feed, &inherit, 0));
    SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    std::wstring line = L"cmd.exe /c \"set /p x=\"";
    const bool started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child) != 0;
    if (!started) {
        std::fprintf(stderr, "cannot start cmd.exe (error %lu)\n", GetLastError());
    }
    CloseHandle(childIn);
    engine.Control(5);
    sender.join();
    CloseHandle(feed);
    if (started) {
        if (WaitForSingleObject(child.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
    }
    ASSERT_TRUE(sawProgress);
    ASSERT_TRUE(started);
    EXPECT_EQ(peerResult, static_cast<uint32_t>(ErrDisconnected));
}

} // namespace
