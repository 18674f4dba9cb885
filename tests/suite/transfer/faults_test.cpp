// What the engine refuses, and how it fails, cancels and shuts down.
#include "TransferTestSupport.h"
#include "Transport.h"
#include "WireFormat.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

using namespace TransferTest;
using namespace TransferModule;

namespace {

// An engine told to receive into sandbox\dst over a socket, and a peer for it.
class ReceivingEngine {
public:
    // dst sits inside sandbox, so any name that escapes dst and lands beside it shows up in a
    // sandbox listing. The scratch folder holds only sandbox and src.
    ReceivingEngine()
    {
        sandbox = scratch.Sub(L"sandbox");
        dst = sandbox + L"\\dst";
        // Created directly, because ScratchDir::Sub only makes folders one level below the scratch
        // path.
        CreateDirectoryW(dst.c_str(), nullptr);
        src = scratch.Sub(L"src");
    }

    // Sets the destination with code 2, opens the socket endpoint with code 1, and returns the
    // port from ServerStarted (0 if it never came).
    uint16_t Open()
    {
        engine.Control(2, {dst});
        engine.Control(1, {L"SOCKET", L"127.0.0.1", L"48331"});
        EXPECT_TRUE(engine.WaitFor(SimpleFile::ServerStarted));
        return static_cast<uint16_t>(engine.First(SimpleFile::ServerStarted).statusValue);
    }

    // Calls Open each time, so one ReceivingEngine should be connected only once.
    uint32_t Connect(TransferPeer& peer, const SessionSecrets& secrets = TestSecrets())
    {
        return peer.ConnectSocket(L"127.0.0.1", Open(), secrets);
    }

    // Waits up to 8 s for an Error. If none arrives, returns the default errorCode of an empty
    // CallbackParam.
    uint32_t ErrorCode()
    {
        EXPECT_TRUE(engine.WaitFor(SimpleFile::Error, 8000));
        return engine.First(SimpleFile::Error).errorCode;
    }

    // Polls briefly: the engine's thread removes a partial file as it stops.
    bool DstEmptyWithin(uint32_t ms)
    {
        const ULONGLONG end = GetTickCount64() + ms;
        while (!ListDir(dst).empty() && GetTickCount64() < end) Sleep(20);
        return ListDir(dst).empty();
    }

    ScratchDir scratch;
    std::wstring sandbox;
    std::wstring dst;
    std::wstring src;
    // Members are destroyed in reverse order, so the engine is destroyed before the ScratchDir
    // removes the folders it may still be writing into.
    RecordingEngine engine;
};

// ---- names from the peer ----

class TransferHostileNames : public ::testing::TestWithParam<std::wstring> {};

TEST_P(TransferHostileNames, AreRefusedWithNothingWritten)
{
    InstallSession();
    ReceivingEngine r;
    WriteText(r.src + L"\\payload.bin", "payload");
    TransferPeer peer;
    ASSERT_EQ(r.Connect(peer), 0u);
    EXPECT_NE(peer.SendNamedFiles({{r.src + L"\\payload.bin", GetParam()}}, 65536), 0u);
    EXPECT_EQ(r.ErrorCode(), static_cast<uint32_t>(ErrUnsafeName));
    EXPECT_FALSE(r.engine.Has(SimpleFile::FileArrived));
    EXPECT_TRUE(r.DstEmptyWithin(1000));
    EXPECT_EQ(ListDir(r.sandbox), std::vector<std::wstring>{L"dst"});
    EXPECT_EQ(ListDir(r.scratch.Path()).size(), 2u);
}

// Covers parent references, both separators, a drive-relative path, reserved device names, a
// trailing dot or space, a 300-character name, an alternate stream, a UNC path, the empty name,
// and names with U+202E, U+0085 or U+200B. Cases are named by index because the parameters cannot
// form gtest names.
INSTANTIATE_TEST_SUITE_P(Table, TransferHostileNames,
                         ::testing::Values(L"..\\x", L"../x", L"a/b", L"a\\b", L"C:x", L"con", L"CON.txt", L"x.",
                                           L"x ", std::wstring(300, L'n'), L"x.txt:stream", L"..",
                                           L"\\\\server\\share\\x", L"", L"invoice\u202egpj.exe", L"a\u0085b",
                                           L"a\u200bb"),
                         [](const auto& info) { return "Name" + std::to_string(info.index); });

// ---- authentication ----

struct AuthCase {
    const char* what;
    // Changes one field of a copy of the good secrets; the engine keeps the unchanged values from
    // InstallSession.
    void (*spoil)(SessionSecrets&);
};

void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.what; }

class TransferWrongSecret : public ::testing::TestWithParam<AuthCase> {};

TEST_P(TransferWrongSecret, IsRefusedBeforeAnyData)
{
    // Shorter waits so a refused handshake ends quickly. Both sides must report ErrAuthFailed,
    // with no Progress and nothing written.
    InstallSession(1500, 1000);
    ReceivingEngine r;
    SessionSecrets bad = TestSecrets();
    GetParam().spoil(bad);
    TransferPeer peer;
    EXPECT_EQ(r.Connect(peer, bad), static_cast<uint32_t>(ErrAuthFailed));
    EXPECT_EQ(r.ErrorCode(), static_cast<uint32_t>(ErrAuthFailed));
    EXPECT_FALSE(r.engine.Has(SimpleFile::Progress));
    EXPECT_TRUE(ListDir(r.dst).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, TransferWrongSecret,
                         ::testing::Values(AuthCase{"Key", [](SessionSecrets& s) { s.key = std::string(s.key.View()) + "x"; }},
                                           AuthCase{"PcVector", [](SessionSecrets& s) { s.pcVector += "x"; }},
                                           AuthCase{"PeerVector", [](SessionSecrets& s) { s.peerVector += "x"; }}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(TransferHandshake, AStrangerIsDroppedAndThePeerStillGetsIn)
{
    // The handshake limit of 800 ms is far shorter than the 8 s peer wait. The test relies on the
    // two stranger connections being given up on while the engine still accepts the real peer.
    InstallSession(8000, 800);
    ReceivingEngine r;
    const uint16_t port = r.Open();
    CancelSignal cancel;
    // One sends garbage, one says nothing at all.
    std::unique_ptr<Stream> garbage;
    ASSERT_EQ(ConnectSocket(L"127.0.0.1", port, cancel, 2000, &garbage), 0u);
    // The literal is shorter than 40 bytes, so the rest of the array is zero. All 40 bytes are
    // written.
    const char junk[40] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(garbage->WriteAll(junk, sizeof(junk), 1000), 0u);
    std::unique_ptr<Stream> silent;
    // This connection never sends anything.
    ASSERT_EQ(ConnectSocket(L"127.0.0.1", port, cancel, 2000, &silent), 0u);

    WriteText(r.src + L"\\ok.txt", "fine");
    TransferPeer peer;
    ASSERT_EQ(peer.ConnectSocket(L"127.0.0.1", port, TestSecrets()), 0u);
    EXPECT_EQ(peer.SendFiles({r.src + L"\\ok.txt"}, 65536), 0u);
    EXPECT_TRUE(r.engine.WaitFor(SimpleFile::Finished));
    EXPECT_EQ(ReadAll(r.dst + L"\\ok.txt"), "fine");
}

TEST(TransferHandshake, NoPeerInTimeIsAnError)
{
    // With a 400 ms peer wait and no connection, the engine must fail with ErrNoPeer rather than
    // finish.
    InstallSession(400, 400);
    ReceivingEngine r;
    r.Open();
    EXPECT_EQ(r.ErrorCode(), static_cast<uint32_t>(ErrNoPeer));
    EXPECT_FALSE(r.engine.Has(SimpleFile::Finished));
}

TEST(TransferHandshake, BothSidesReceivingIsRefused)
{
    InstallSession();
    ReceivingEngine r;
    TransferPeer peer;
    ASSERT_EQ(r.Connect(peer), 0u);
    // The engine was told to receive. A peer that also receives must be refused with
    // ErrRoleMismatch on both sides.
    EXPECT_EQ(peer.ReceiveInto(r.src), static_cast<uint32_t>(ErrRoleMismatch));
    EXPECT_EQ(r.ErrorCode(), static_cast<uint32_t>(ErrRoleMismatch));
}

// ---- framing and integrity ----

struct TamperCase {
    const char* name;
    // Receives the record's header and its sealed bytes of the given length, and changes them in
    // place before they are sent.
    std::function<void(uint8_t* header, uint8_t* sealed, uint32_t length)> tamper;
    uint32_t expected;
};

void PrintTo(const TamperCase& c, std::ostream* os) { *os << c.name; }

class TransferTamperedRecord : public ::testing::TestWithParam<TamperCase> {};

TEST_P(TransferTamperedRecord, DisconnectsWithNothingWritten)
{
    InstallSession();
    ReceivingEngine r;
    WriteFile(r.src + L"\\data.bin", 300000, 3);
    TransferPeer peer;
    // Records: 0 Begin, 1 File, 2.. Data. The fourth record is a data record.
    peer.SetTamperHook([&](uint64_t counter, uint8_t* header, uint8_t* sealed, uint32_t length) {
        // Only the record with counter 3 is changed, the first data record after Begin and File.
        if (counter == 3) GetParam().tamper(header, sealed, length);
    });
    ASSERT_EQ(r.Connect(peer), 0u);
    EXPECT_NE(peer.SendFiles({r.src + L"\\data.bin"}, 65536), 0u);
    EXPECT_EQ(r.ErrorCode(), GetParam().expected);
    EXPECT_FALSE(r.engine.Has(SimpleFile::FileArrived));
    EXPECT_TRUE(r.DstEmptyWithin(1000));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransferTamperedRecord,
    ::testing::Values(
        TamperCase{"FlippedCiphertext", [](uint8_t*, uint8_t* s, uint32_t) { s[10] ^= 0x01; }, ErrBadRecord},
        TamperCase{"FlippedTag", [](uint8_t*, uint8_t* s, uint32_t n) { s[n - 1] ^= 0x80; }, ErrBadRecord},
        TamperCase{"HugeLength", [](uint8_t* h, uint8_t*, uint32_t) { memset(h, 0xFF, 4); }, ErrProtocol},
        TamperCase{"TinyLength", [](uint8_t* h, uint8_t*, uint32_t) { memset(h, 0, 4); h[0] = 3; }, ErrProtocol}),
    [](const auto& info) { return std::string(info.param.name); });

struct ViolationCase {
    const char* name;
    std::function<void(SecureChannel*)> records;
    uint32_t expected;
};

void PrintTo(const ViolationCase& c, std::ostream* os) { *os << c.name; }

class TransferProtocolViolation : public ::testing::TestWithParam<ViolationCase> {};

TEST_P(TransferProtocolViolation, IsAnErrorWithNothingWritten)
{
    // Sends hand-made records in place of a real transfer. Each must end in the expected error
    // with no file arrived and dst empty.
    InstallSession();
    ReceivingEngine r;
    TransferPeer peer;
    ASSERT_EQ(r.Connect(peer), 0u);
    GetParam().records(peer.Channel());
    // Flushed so the hand-made records leave the peer before the test waits for the engine's
    // error.
    peer.Channel()->Flush();
    EXPECT_EQ(r.ErrorCode(), GetParam().expected);
    EXPECT_FALSE(r.engine.Has(SimpleFile::FileArrived));
    EXPECT_TRUE(r.DstEmptyWithin(1000));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransferProtocolViolation,
    ::testing::Values(
        ViolationCase{"DataBeforeBegin", [](SecureChannel* c) { SendData(c, 10); }, ErrProtocol},
        ViolationCase{"DataBeforeFile",
                      [](SecureChannel* c) {
                          // Begin has been sent but no File header, so a data record has no file
                          // to belong to.
                          SendBegin(c, 1, 10, 65536);
                          SendData(c, 10);
                      },
                      ErrProtocol},
        ViolationCase{"FileLargerThanTotal",
                      [](SecureChannel* c) {
                          // One file of 20 bytes against a declared total of 10.
                          SendBegin(c, 1, 10, 65536);
                          SendFileHeader(c, 20, "a.bin");
                      },
                      ErrSizeMismatch},
        ViolationCase{"DataBeyondFileSize",
                      [](SecureChannel* c) {
                          // 11 data bytes for a file declared as 10.
                          SendBegin(c, 1, 10, 65536);
                          SendFileHeader(c, 10, "a.bin");
                          SendData(c, 11);
                      },
                      ErrSizeMismatch},
        ViolationCase{"DataLargerThanBlock",
                      [](SecureChannel* c) {
                          // A 5000-byte data record exceeds the 4096 block size from Begin.
                          // Although the file size allows it, this is ErrProtocol.
                          SendBegin(c, 1, 5000, 4096);
                          SendFileHeader(c, 5000, "a.bin");
                          SendData(c, 5000);
                      },
                      ErrProtocol},
        ViolationCase{"WrongRecordCount",
                      [](SecureChannel* c) {
                          // One data record was sent, but FileEnd claims 2.
                          SendBegin(c, 1, 10, 65536);
                          SendFileHeader(c, 10, "a.bin");
                          SendData(c, 10);
                          SendFileEnd(c, 10, 2);
                      },
                      ErrSizeMismatch},
        ViolationCase{"FileEndsShort",
                      [](SecureChannel* c) {
                          // FileEnd claims 10 bytes after only 5 were sent.
                          SendBegin(c, 1, 10, 65536);
                          SendFileHeader(c, 10, "a.bin");
                          SendData(c, 5);
                          SendFileEnd(c, 10, 1);
                      },
                      ErrSizeMismatch},
        ViolationCase{"SizesDoNotAddUp",
                      [](SecureChannel* c) {
                          // The only file is 50 bytes, while Begin and End both say 100.
                          SendBegin(c, 1, 100, 65536);
                          SendFileHeader(c, 50, "a.bin");
                          SendData(c, 50);
                          SendFileEnd(c, 50, 1);
                          SendEnd(c, 1, 100);
                      },
                      ErrSizeMismatch},
        ViolationCase{"EndBeforeAnyFile",
                      [](SecureChannel* c) {
                          // Begin and End both claim one file of total 0, but no File header is
                          // sent.
                          SendBegin(c, 1, 0, 65536);
                          SendEnd(c, 1, 0);
                      },
                      ErrProtocol}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransferDisconnect, MidFileLeavesOnlyTheCompletedFiles)
{
    InstallSession();
    ReceivingEngine r;
    TransferPeer peer;
    ASSERT_EQ(r.Connect(peer), 0u);
    SecureChannel* c = peer.Channel();
    SendBegin(c, 2, 5000 + 100000, 65536);
    SendFileHeader(c, 5000, "done.txt");
    SendData(c, 5000);
    SendFileEnd(c, 5000, 1);
    SendFileHeader(c, 100000, "cut.bin");
    SendData(c, 30000);
    c->Flush();
    // Waiting for FileArrived ensures done.txt is complete before the cut.
    ASSERT_TRUE(r.engine.WaitFor(SimpleFile::FileArrived));
    peer.Close();
    EXPECT_EQ(r.ErrorCode(), static_cast<uint32_t>(ErrDisconnected));
    // Polls for up to 1 s while the engine thread removes the partial cut.bin.
    const ULONGLONG end = GetTickCount64() + 1000;
    while (ListDir(r.dst).size() > 1 && GetTickCount64() < end) Sleep(20);
    EXPECT_EQ(ListDir(r.dst), std::vector<std::wstring>{L"done.txt"});
    EXPECT_EQ(ReadAll(r.dst + L"\\done.txt"), std::string(5000, 'd'));
    EXPECT_FALSE(r.engine.Has(SimpleFile::Finished));
}

// ---- cancel and teardown ----

enum class CancelFrom { TestThread, EngineCallback };

void PrintTo(CancelFrom from, std::ostream* os) { *os << (from == CancelFrom::TestThread ? "test thread" : "callback"); }

class TransferCancelReceive : public ::testing::TestWithParam<CancelFrom> {};

TEST_P(TransferCancelReceive, StopsAtOnceWithNoFurtherEventAndNoPartialFile)
{
    InstallSession();
    ReceivingEngine r;
    WriteFile(r.src + L"\\large.bin", 24 * 1024 * 1024, 5);
    // Manual reset, so the event stays signalled after the first Progress however many follow.
    HANDLE progressed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> cancelled{false};
    r.engine.OnEvent([&](const SimpleFile::CallbackParam& p) {
        if (p.kind != SimpleFile::Progress) return;
        // exchange ensures the cancel is issued only once, from the engine's own thread inside the
        // callback.
        if (GetParam() == CancelFrom::EngineCallback && !cancelled.exchange(true)) {
            r.engine.Control(5);
            // The current event passed the forbidden check before this hook ran. Only events after
            // this one count as late.
            r.engine.ForbidEvents();
        }
        SetEvent(progressed);
    });
    TransferPeer peer;
    // A slow peer, so that the transfer is still running when the test acts.
    peer.SetProgressHandler([](int64_t, int64_t) { Sleep(30); });
    ASSERT_EQ(r.Connect(peer), 0u);
    uint32_t peerResult = 0;
    std::thread sender([&] { peerResult = peer.SendFiles({r.src + L"\\large.bin"}, 16384); });
    // Waits up to 10 s for the first Progress before cancelling.
    ASSERT_EQ(WaitForSingleObject(progressed, 10000), WAIT_OBJECT_0);
    if (GetParam() == CancelFrom::TestThread) {
        r.engine.Control(5);
        r.engine.ForbidEvents();
    }
    sender.join();
    CloseHandle(progressed);
    EXPECT_NE(peerResult, 0u);
    EXPECT_TRUE(r.DstEmptyWithin(2000));
    // Gives any late event time to arrive before LateEvents is read.
    Sleep(100);
    EXPECT_EQ(r.engine.LateEvents(), 0);
    EXPECT_FALSE(r.engine.Has(SimpleFile::Finished));
    EXPECT_FALSE(r.engine.Has(SimpleFile::Error));
}

INSTANTIATE_TEST_SUITE_P(Both, TransferCancelReceive, ::testing::Values(CancelFrom::TestThread, CancelFrom::EngineCallback),
                         [](const auto& info) {
                             return std::string(info.param == CancelFrom::TestThread ? "FromTestThread" : "FromCallback");
                         });

TEST(TransferCancelSend, ThePeerRemovesItsPartialFile)
{
    InstallSession();
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    const std::wstring dst = scratch.Sub(L"dst");
    WriteFile(src + L"\\large.bin", 24 * 1024 * 1024, 6);
    RecordingEngine engine;
    HANDLE progressed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    engine.OnEvent([&](const SimpleFile::CallbackParam& p) {
        if (p.kind == SimpleFile::Progress) SetEvent(progressed);
    });
    engine.Control(6, {L"16384"});
    engine.Control(3, {src + L"\\large.bin"});
    TransferPeer peer;
    peer.SetProgressHandler([](int64_t, int64_t) { Sleep(30); });
    ASSERT_EQ(OpenAndConnect(engine, peer), 0u);
    uint32_t peerResult = 0;
    std::thread receiver([&] { peerResult = peer.ReceiveInto(dst); });
    ASSERT_EQ(WaitForSingleObject(progressed, 10000), WAIT_OBJECT_0);
    engine.Control(5);
    engine.ForbidEvents();
    receiver.join();
    CloseHandle(progressed);
    EXPECT_NE(peerResult, 0u);
    EXPECT_TRUE(ListDir(dst).empty());
    EXPECT_EQ(engine.LateEvents(), 0);
}

TEST(TransferTeardown, DestroyingTheEngineMidTransferJoinsAndCleansUp)
{
    InstallSession();
    ReceivingEngine r;
    WriteFile(r.src + L"\\large.bin", 24 * 1024 * 1024, 7);
    HANDLE progressed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    r.engine.OnEvent([&](const SimpleFile::CallbackParam& p) {
        if (p.kind == SimpleFile::Progress) SetEvent(progressed);
    });
    TransferPeer peer;
    // A slow peer, so that the transfer is still running when the test acts.
    peer.SetProgressHandler([](int64_t, int64_t) { Sleep(30); });
    ASSERT_EQ(r.Connect(peer), 0u);
    uint32_t peerResult = 0;
    std::thread sender([&] { peerResult = peer.SendFiles({r.src + L"\\large.bin"}, 16384); });
    ASSERT_EQ(WaitForSingleObject(progressed, 10000), WAIT_OBJECT_0);
    // After this reset, Control calls on the recorder do nothing, since it checks for the service.
    r.engine.Destroy();
    r.engine.ForbidEvents();
    // The destructor has joined the engine's thread: the partial file is already gone.
    EXPECT_TRUE(ListDir(r.dst).empty());
    sender.join();
    CloseHandle(progressed);
    EXPECT_NE(peerResult, 0u);
    EXPECT_EQ(r.engine.LateEvents(), 0);
}

// ---- sending side failures ----

TEST(TransferSending, ReportsTheWholeOnlyOnceThePeerHasConfirmed)
{
    // The peer reads every record up to End, then answers with Abort instead of a confirmation.
    // The engine must report ErrPeerAborted, and no Progress event may reach the total.
    InstallSession();
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    WriteFile(src + L"\\all.bin", 300000, 3);
    RecordingEngine engine;
    engine.Control(3, {src + L"\\all.bin"});
    TransferPeer peer;
    ASSERT_EQ(OpenAndConnect(engine, peer), 0u);
    // Every byte arrives; then the peer refuses instead of confirming (its disk filled up).
    for (;;) {
        uint8_t type = 0;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        // Reads each record the engine sends, data included. A channel error stops the test.
        ASSERT_EQ(peer.Channel()->Receive(&type, &payload, &length), 0u);
        if (type == Wire::End) break;
    }
    Wire::Writer abort;
    // The Abort payload carries a system error code as a u32.
    abort.U32(ERROR_DISK_FULL);
    SendRecord(peer.Channel(), Wire::Abort, abort);
    peer.Channel()->Flush();
    ASSERT_TRUE(engine.WaitFor(SimpleFile::Error));
    EXPECT_EQ(engine.First(SimpleFile::Error).errorCode, static_cast<uint32_t>(ErrPeerAborted));
    for (const auto& e : engine.Events()) {
        if (e.kind == SimpleFile::Progress) {
            EXPECT_LT(e.doneBytes, e.totalBytes);
        }
    }
    EXPECT_FALSE(engine.Has(SimpleFile::Finished));
}

TEST(TransferReceiving, AnEmptySetFinishesWithNothingWritten)
{
    InstallSession();
    ReceivingEngine r;
    TransferPeer peer;
    ASSERT_EQ(r.Connect(peer), 0u);
    // An empty set must finish with no FileArrived, no Error and nothing written.
    EXPECT_EQ(peer.SendFiles({}, 65536), 0u);
    EXPECT_TRUE(r.engine.WaitFor(SimpleFile::Finished));
    EXPECT_FALSE(r.engine.Has(SimpleFile::FileArrived));
    EXPECT_FALSE(r.engine.Has(SimpleFile::Error));
    EXPECT_TRUE(ListDir(r.dst).empty());
}

TEST(TransferSending, AMissingFileIsAnErrorAndThePeerIsTold)
{
    InstallSession();
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    const std::wstring dst = scratch.Sub(L"dst");
    WriteText(src + L"\\here.txt", "here");
    RecordingEngine engine;
    engine.Control(3, {src + L"\\here.txt", src + L"\\gone.txt"});
    TransferPeer peer;
    ASSERT_EQ(OpenAndConnect(engine, peer), 0u);
    EXPECT_EQ(peer.ReceiveInto(dst), static_cast<uint32_t>(ErrPeerAborted));
    ASSERT_TRUE(engine.WaitFor(SimpleFile::Error));
    EXPECT_EQ(engine.First(SimpleFile::Error).errorCode, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(ListDir(dst).empty());
}

TEST(TransferSending, AFileThatShrinksMidTransferIsNeverSentShort)
{
    InstallSession();
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    const std::wstring dst = scratch.Sub(L"dst");
    const std::wstring path = src + L"\\shrinking.bin";
    WriteFile(path, 4 * 1024 * 1024, 8);
    RecordingEngine engine;
    std::atomic<bool> truncated{false};
    engine.OnEvent([&](const SimpleFile::CallbackParam& p) {
        // On the first Progress only, cuts the 4 MiB source to 1 MiB through a handle that shares
        // read, write and delete access with the engine's. The engine must then report
        // ErrSourceChanged instead of finishing.
        if (p.kind != SimpleFile::Progress || truncated.exchange(true)) return;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER at;
        at.QuadPart = 1024 * 1024;
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
    });
    engine.Control(6, {L"65536"});
    engine.Control(3, {path});
    TransferPeer peer;
    ASSERT_EQ(OpenAndConnect(engine, peer), 0u);
    EXPECT_EQ(peer.ReceiveInto(dst), static_cast<uint32_t>(ErrPeerAborted));
    ASSERT_TRUE(engine.WaitFor(SimpleFile::Error));
    EXPECT_EQ(engine.First(SimpleFile::Error).errorCode, static_cast<uint32_t>(ErrSourceChanged));
    EXPECT_TRUE(ListDir(dst).empty());
    EXPECT_FALSE(engine.Has(SimpleFile::Finished));
}

// ---- opening the endpoint ----

TEST(TransferEndpoint, RefusesAnAddressThatIsNotOneOfOurs)
{
    InstallSession();
    for (const wchar_t* address : {L"0.0.0.0", L"::", L"192.0.2.1", L"not an address"}) {
        RecordingEngine engine;
        engine.Control(2, {L"C:\\"});
        engine.Control(1, {L"SOCKET", address, L"48331"});
        ASSERT_TRUE(engine.WaitFor(SimpleFile::ServerFailed)) << "address index";
        EXPECT_NE(engine.First(SimpleFile::ServerFailed).errorCode, 0u);
        EXPECT_FALSE(engine.Has(SimpleFile::ServerStarted));
    }
}

TEST(TransferEndpoint, APortInUseIsServerFailedWithTheSystemError)
{
    InstallSession();
    EnsureWinsock();
    SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed sin_port asks the system for a free loopback port, which getsockname then reads
    // back.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    int length = sizeof(addr);
    getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &length);
    // The engine is told to listen on that exact port, so it must fail with WSAEADDRINUSE. The
    // next test's InstallSession turns UseAnyPort back on.
    TransferTuning::UseAnyPort(false);
    TransferTuning::SetListenPort(ntohs(addr.sin_port));
    RecordingEngine engine;
    engine.Control(2, {L"C:\\"});
    engine.Control(1, {L"SOCKET", L"127.0.0.1", L"48331"});
    ASSERT_TRUE(engine.WaitFor(SimpleFile::ServerFailed));
    EXPECT_EQ(engine.First(SimpleFile::ServerFailed).errorCode, static_cast<uint32_t>(WSAEADDRINUSE));
    closesocket(holder);
}

TEST(TransferEndpoint, ALinkBusNameAlreadyOwnedIsServerFailed)
{
    InstallSession();
    const std::wstring session = UniqueSession();
    RecordingEngine first;
    first.Control(2, {L"C:\\"});
    first.Control(1, {L"LINKBUS", L"com.ondrel.dragdrop-basic-phone", session});
    ASSERT_TRUE(first.WaitFor(SimpleFile::ServerStarted));
    RecordingEngine second;
    second.Control(2, {L"C:\\"});
    second.Control(1, {L"LINKBUS", L"com.ondrel.dragdrop-basic-phone", session});
    ASSERT_TRUE(second.WaitFor(SimpleFile::ServerFailed));
    EXPECT_NE(second.First(SimpleFile::ServerFailed).errorCode, 0u);
}

} // namespace
