// Whole transfers between the engine and the peer's side, both ways, over both transports.
#include "TransferTestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

using namespace TransferTest;
using namespace TransferModule;
using TransferModule::SimpleFile::CallbackKind;

namespace {

enum class Way { PcToPeer, PeerToPc };
enum class Link { Socket, LinkBus };
// Way, Link and Set are the three axes of the parameter table; each combination is one end-to-end
// case.
enum class Set { OneEmpty, FewMiB, ManySmall, NonLatin };

struct SourceFileSpec {
    std::wstring name;
    uint64_t size;
};

// ManySmall sizes are (i * 937) % 5000 + 1, so they range from 1 to 5000 and none is empty. For i
// = 6: 5622 % 5000 + 1 = 623.
std::vector<SourceFileSpec> Specs(Set set)
{
    switch (set) {
    case Set::OneEmpty:
        return {{L"empty.bin", 0}};
    case Set::FewMiB:
        return {{L"big.bin", 3 * 1024 * 1024 + 123}};
    case Set::ManySmall: {
        std::vector<SourceFileSpec> specs;
        for (int i = 0; i < 60; ++i) specs.push_back({L"small-" + std::to_wstring(i) + L".dat", (i * 937u) % 5000 + 1});
        return specs;
    }
    case Set::NonLatin:
        // A name mixing several scripts, to check that wide names survive the transfer and the
        // event paths.
        return {{L"\u6587\u6863-r\u00e9sum\u00e9-\u0444\u0430\u0439\u043b.txt", 10000}};
    }
    // Reached only for a value outside the enum, returning an empty set.
    return {};
}

// These PrintTo overloads let gtest print readable parameters in failure messages.
void PrintTo(Way w, std::ostream* os) { *os << (w == Way::PcToPeer ? "pc->peer" : "peer->pc"); }
void PrintTo(Link l, std::ostream* os) { *os << (l == Link::Socket ? "socket" : "linkbus"); }
void PrintTo(Set s, std::ostream* os) { *os << static_cast<int>(s); }

const wchar_t* kPackage = L"com.ondrel.dragdrop-basic-pad";

class TransferEndToEnd : public ::testing::TestWithParam<std::tuple<Way, Link, Set>> {};

TEST_P(TransferEndToEnd, EveryFileArrivesByteForByte)
{
    // Each case writes the Set's files with distinct seeds, transfers them in the chosen direction
    // over the chosen link, then checks bytes, the leftover files and the event sequence.
    const Way way = std::get<0>(GetParam());
    const Link link = std::get<1>(GetParam());
    const Set set = std::get<2>(GetParam());
    InstallSession();
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    const std::wstring dst = scratch.Sub(L"dst");
    const auto specs = Specs(set);
    std::vector<std::wstring> paths;
    uint64_t total = 0;
    for (size_t i = 0; i < specs.size(); ++i) {
        paths.push_back(src + L"\\" + specs[i].name);
        // Seed i + 1 makes each file's content differ, so a file delivered under another's name
        // fails the comparison.
        WriteFile(paths.back(), specs[i].size, static_cast<uint32_t>(i + 1));
        total += specs[i].size;
    }
    const std::wstring session = UniqueSession();

    RecordingEngine engine;
    // Builds the control-1 arguments for the chosen transport. The same call follows the role
    // setup in both directions.
    auto open = [&] {
        if (link == Link::Socket) {
            engine.Control(1, {L"SOCKET", L"127.0.0.1", L"48331"});
        } else {
            engine.Control(1, {L"LINKBUS", kPackage, session, L"remote", L"id"});
        }
    };
    auto connect = [&](TransferPeer& peer) {
        if (link == Link::Socket) {
            // Socket cases read the port actually opened from ServerStarted. A zero port means the
            // event was missing.
            const auto port = static_cast<uint16_t>(engine.First(SimpleFile::ServerStarted).statusValue);
            EXPECT_NE(port, 0);
            return peer.ConnectSocket(L"127.0.0.1", port, TestSecrets());
        }
        return peer.ConnectLinkBus(kPackage, session, TestSecrets());
    };

    TransferPeer peer;
    std::vector<std::wstring> peerArrived;
    if (way == Way::PeerToPc) {
        // The destination folder is given before the endpoint is opened, matching ReceivingEngine
        // and ReceiveFromPeer.
        engine.Control(2, {dst});
        if (link == Link::LinkBus) {
            engine.Control(6, {L"65536"});
            engine.Control(7, {L"close"});
        }
        open();
        ASSERT_TRUE(engine.WaitFor(SimpleFile::ServerStarted));
        ASSERT_EQ(connect(peer), 0u);
        ASSERT_EQ(peer.SendFiles(paths, 65536), 0u);
    } else {
        engine.Control(6, {L"65536"});
        engine.Control(7, {L"no_close"});
        // For PC-to-peer, control code 3 hands the engine the source paths before it opens the
        // endpoint.
        engine.Control(3, paths);
        open();
        ASSERT_TRUE(engine.WaitFor(SimpleFile::ServerStarted));
        ASSERT_EQ(connect(peer), 0u);
        ASSERT_EQ(peer.ReceiveInto(dst, &peerArrived), 0u);
    }
    // The file checks run only after Finished, so the engine side has completed.
    ASSERT_TRUE(engine.WaitFor(SimpleFile::Finished));

    for (size_t i = 0; i < specs.size(); ++i) {
        EXPECT_TRUE(SameBytes(paths[i], dst + L"\\" + specs[i].name)) << "file " << i;
    }
    // Comparing the entry count catches any extra file, such as a leftover temporary, that the
    // per-file byte checks would miss.
    EXPECT_EQ(ListDir(dst).size(), specs.size()) << "a temporary file was left behind";

    const auto events = engine.Events();
    EXPECT_FALSE(engine.Has(SimpleFile::Error));
    ASSERT_FALSE(events.empty());
    // Finished must be the last event, with nothing reported after it.
    EXPECT_EQ(events.back().kind, SimpleFile::Finished);
    std::vector<std::wstring> arrived;
    // Starting at -1 lets a first Progress at 0 pass the non-decreasing check. If no Progress
    // arrives at all, the final check fails, including for OneEmpty where the total is 0.
    int64_t lastDone = -1;
    for (const auto& e : events) {
        if (e.kind == SimpleFile::FileArrived) arrived.push_back(e.filePath);
        if (e.kind == SimpleFile::Progress) {
            EXPECT_EQ(e.totalBytes, static_cast<int64_t>(total));
            EXPECT_GE(e.doneBytes, lastDone);
            lastDone = e.doneBytes;
        }
    }
    EXPECT_EQ(lastDone, static_cast<int64_t>(total)) << "no progress at 100 %";
    std::vector<std::wstring> expected;
    for (const auto& source : specs) expected.push_back(dst + L"\\" + source.name);
    // When receiving, the engine reports FileArrived once per file in source order. When sending,
    // it reports none, and the peer's own list must match instead.
    if (way == Way::PeerToPc) {
        EXPECT_EQ(arrived, expected);
    } else {
        EXPECT_TRUE(arrived.empty());
        EXPECT_EQ(peerArrived, expected);
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Way, Link, Set>>& info)
{
    // This array's order must match the Set enumerators, since it is indexed by their integer
    // values.
    static const char* sets[] = {"OneEmpty", "FewMiB", "ManySmall", "NonLatin"};
    return std::string(std::get<0>(info.param) == Way::PcToPeer ? "PcToPeer" : "PeerToPc") +
           (std::get<1>(info.param) == Link::Socket ? "_Socket_" : "_LinkBus_") +
           sets[static_cast<int>(std::get<2>(info.param))];
}

// 2 ways × 2 links × 4 sets gives 16 named cases.
INSTANTIATE_TEST_SUITE_P(Table, TransferEndToEnd,
                         ::testing::Combine(::testing::Values(Way::PcToPeer, Way::PeerToPc),
                                            ::testing::Values(Link::Socket, Link::LinkBus),
                                            ::testing::Values(Set::OneEmpty, Set::FewMiB, Set::ManySmall,
                                                              Set::NonLatin)),
                         CaseName);

// Runs a peer->PC transfer of the given files into dst over a socket; returns the engine's events.
std::vector<SimpleFile::CallbackParam> ReceiveFromPeer(const std::vector<OutgoingFile>& files, const std::wstring& dst,
                                                        uint32_t blockSize, uint32_t* peerResult)
{
    RecordingEngine engine;
    engine.Control(2, {dst});
    engine.Control(1, {L"SOCKET", L"127.0.0.1", L"48331"});
    EXPECT_TRUE(engine.WaitFor(SimpleFile::ServerStarted));
    TransferPeer peer;
    const auto port = static_cast<uint16_t>(engine.First(SimpleFile::ServerStarted).statusValue);
    *peerResult = peer.ConnectSocket(L"127.0.0.1", port, TestSecrets());
    // Sends only if the connection succeeded. Either way, peerResult holds the first non-zero
    // result.
    if (*peerResult == 0) *peerResult = peer.SendNamedFiles(files, blockSize);
    // Short-circuits: Error is waited on only after Finished fails to come within 5 s, so this can
    // take up to 10 s.
    EXPECT_TRUE(engine.WaitFor(SimpleFile::Finished, 5000) || engine.WaitFor(SimpleFile::Error, 5000));
    return engine.Events();
}

TEST(TransferReceiving, KeepsAnExistingFileAndTakesAFreeName)
{
    InstallSession();
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    const std::wstring dst = scratch.Sub(L"dst");
    // "notes.txt" and "notes (2).txt" are both taken, so the incoming file must be stored under
    // the next free number, "(3)", and both existing files must be left untouched.
    WriteText(dst + L"\\notes.txt", "old contents");
    WriteText(dst + L"\\notes (2).txt", "older contents");
    WriteText(src + L"\\notes.txt", "new contents");
    uint32_t peerResult = 1;
    const auto events = ReceiveFromPeer({{src + L"\\notes.txt", L"notes.txt"}}, dst, 65536, &peerResult);
    EXPECT_EQ(peerResult, 0u);
    EXPECT_EQ(ReadAll(dst + L"\\notes.txt"), "old contents");
    EXPECT_EQ(ReadAll(dst + L"\\notes (2).txt"), "older contents");
    EXPECT_EQ(ReadAll(dst + L"\\notes (3).txt"), "new contents");
    bool reported = false;
    for (const auto& e : events) {
        if (e.kind == SimpleFile::FileArrived) {
            EXPECT_EQ(e.filePath, dst + L"\\notes (3).txt");
            reported = true;
        }
    }
    EXPECT_TRUE(reported);
}

TEST(TransferReceiving, TwoFilesOfOneNameBothArrive)
{
    InstallSession();
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    const std::wstring dst = scratch.Sub(L"dst");
    WriteText(src + L"\\a.txt", "first");
    WriteText(src + L"\\b.txt", "second");
    uint32_t peerResult = 1;
    // Both files carry the same name within one transfer. The first takes it, and the second must
    // get "(2)".
    ReceiveFromPeer({{src + L"\\a.txt", L"same.txt"}, {src + L"\\b.txt", L"same.txt"}}, dst, 65536, &peerResult);
    EXPECT_EQ(peerResult, 0u);
    EXPECT_EQ(ReadAll(dst + L"\\same.txt"), "first");
    EXPECT_EQ(ReadAll(dst + L"\\same (2).txt"), "second");
}

TEST(TransferProgress, IsRateLimitedAndEndsAtTheTotal)
{
    InstallSession();
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    const std::wstring dst = scratch.Sub(L"dst");
    const uint64_t size = 4 * 1024 * 1024;
    WriteFile(src + L"\\p.bin", size, 9);
    uint32_t peerResult = 1;
    // 4 KiB blocks: 1024 data records, far more than the events allowed.
    const auto events = ReceiveFromPeer({{src + L"\\p.bin", L"p.bin"}}, dst, 4096, &peerResult);
    ASSERT_EQ(peerResult, 0u);
    int progress = 0;
    int atTotal = 0;
    for (const auto& e : events) {
        if (e.kind != SimpleFile::Progress) continue;
        ++progress;
        if (e.doneBytes == static_cast<int64_t>(size)) ++atTotal;
    }
    // Between 2 and 150 Progress events for 1024 data records shows the reports are limited.
    // Exactly one event at the full size shows the end is reported once.
    EXPECT_GE(progress, 2);
    EXPECT_LE(progress, 150);
    EXPECT_EQ(atTotal, 1);
}

TEST(TransferSending, ReadsAFileThatAnotherProgramHoldsOpenForWriting)
{
    InstallSession();
    ScratchDir scratch;
    const std::wstring src = scratch.Sub(L"src");
    const std::wstring dst = scratch.Sub(L"dst");
    const std::wstring path = src + L"\\open.log";
    WriteFile(path, 200000, 4);
    // The held handle shares both read and write. The engine must still be able to open and send
    // the file while this handle stays open.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    RecordingEngine engine;
    engine.Control(3, {path});
    TransferPeer peer;
    ASSERT_EQ(OpenAndConnect(engine, peer), 0u);
    EXPECT_EQ(peer.ReceiveInto(dst), 0u);
    EXPECT_TRUE(engine.WaitFor(SimpleFile::Finished));
    CloseHandle(held);
    EXPECT_TRUE(SameBytes(path, dst + L"\\open.log"));
}

} // namespace
