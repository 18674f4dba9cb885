// Who gets in: silent, garbage, trickling and refused connections before the real peer, over
// both transports. None of them may keep the real peer out or end the transfer; each is
// dropped at its own deadline; the wait's error code says what happened.
#include "TransferTestSupport.h"
#include "Transport.h"
#include "WireFormat.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace TransferTest;
using namespace TransferModule;

namespace {

enum class Link { Socket, LinkBus };
void PrintTo(Link l, std::ostream* os) { *os << (l == Link::Socket ? "socket" : "linkbus"); }

const wchar_t* kPackage = L"com.ondrel.dragdrop-basic-pad";

// An engine receiving into dst over one transport, and ways to reach it.
class Endpoint {
public:
    explicit Endpoint(Link link) : link(link), session(UniqueSession())
    {
        dst = scratch.Sub(L"dst");
        src = scratch.Sub(L"src");
    }

    void Open()
    {
        engine.Control(2, {dst});
        if (link == Link::Socket) {
            engine.Control(1, {L"SOCKET", L"127.0.0.1", L"48331"});
        } else {
            engine.Control(1, {L"LINKBUS", kPackage, session});
        }
        ASSERT_TRUE(engine.WaitFor(SimpleFile::ServerStarted));
        port = static_cast<uint16_t>(engine.First(SimpleFile::ServerStarted).statusValue);
    }

    std::unique_ptr<Stream> Raw()
    {
        std::unique_ptr<Stream> stream;
        const uint32_t error = link == Link::Socket
                                   ? ConnectSocket(L"127.0.0.1", port, cancel, 2000, &stream)
                                   : ConnectPipe(LinkBusPipeName(kPackage, session), cancel, 2000, &stream);
        EXPECT_EQ(error, 0u);
        return stream;
    }

    uint32_t Connect(TransferPeer& peer, const SessionSecrets& secrets, uint32_t timeoutMs)
    {
        return link == Link::Socket ? peer.ConnectSocket(L"127.0.0.1", port, secrets, timeoutMs)
                                    : peer.ConnectLinkBus(kPackage, session, secrets, timeoutMs);
    }

    // The real peer: in within timeoutMs, and its file arrives whole.
    void RealPeerDelivers(uint32_t timeoutMs)
    {
        WriteText(src + L"\\real.txt", "from the real peer");
        TransferPeer peer;
        ASSERT_EQ(Connect(peer, TestSecrets(), timeoutMs), 0u);
        EXPECT_EQ(peer.SendFiles({src + L"\\real.txt"}, 65536), 0u);
        EXPECT_TRUE(engine.WaitFor(SimpleFile::Finished));
        EXPECT_FALSE(engine.Has(SimpleFile::Error));
        EXPECT_EQ(ReadAll(dst + L"\\real.txt"), "from the real peer");
    }

    Link link;
    std::wstring session;
    ScratchDir scratch;
    std::wstring dst;
    std::wstring src;
    uint16_t port = 0;
    CancelSignal cancel;
    RecordingEngine engine;
};

// A well-formed first handshake message, as a peer would send it.
std::string PeerHello()
{
    std::string hello(40, '\0');
    const uint32_t magic = Wire::kMagic;
    memcpy(hello.data(), &magic, 4);
    hello[4] = 1;   // version
    hello[6] = 2;   // role: peer
    for (size_t i = 8; i < hello.size(); ++i) hello[i] = static_cast<char>(i * 7);
    return hello;
}

// What a connection that is not the real peer does before the real peer arrives.
enum class Crowd { Silent, HalfGarbage, HalfHello };
void PrintTo(Crowd c, std::ostream* os) { *os << static_cast<int>(c); }

void Behave(Stream& stream, Crowd crowd)
{
    if (crowd == Crowd::HalfGarbage) {
        const char junk[] = "GET / HTTP/1.1\r\n\r\n";
        EXPECT_EQ(stream.WriteAll(junk, sizeof(junk) - 1, 1000), 0u);
    } else if (crowd == Crowd::HalfHello) {
        const std::string hello = PeerHello();
        EXPECT_EQ(stream.WriteAll(hello.data(), 20, 1000), 0u);
    }
}

class TransferCrowdBeforeThePeer : public ::testing::TestWithParam<std::tuple<Link, Crowd>> {};

TEST_P(TransferCrowdBeforeThePeer, DoesNotKeepTheRealPeerOut)
{
    const auto [link, crowd] = GetParam();
    // Long limits: a crowd handled one at a time would hold the peer far past its 5 s.
    InstallSession(60000, 30000);
    Endpoint e(link);
    e.Open();
    std::vector<std::unique_ptr<Stream>> strangers;
    for (int i = 0; i < 3; ++i) {
        strangers.push_back(e.Raw());
        ASSERT_NE(strangers.back(), nullptr);
        Behave(*strangers.back(), crowd);
    }
    e.RealPeerDelivers(5000);
}

INSTANTIATE_TEST_SUITE_P(Table, TransferCrowdBeforeThePeer,
                         ::testing::Combine(::testing::Values(Link::Socket, Link::LinkBus),
                                            ::testing::Values(Crowd::Silent, Crowd::HalfGarbage, Crowd::HalfHello)));

// True when the other side closed the connection (or it broke) rather than answering.
bool ClosedWithoutAnswer(Stream& stream)
{
    char answer[72];
    uint32_t got = 0;
    const uint32_t error = stream.ReadSome(answer, sizeof(answer), &got, 5000);
    return error == ErrDisconnected || (error == 0 && got == 0);
}

class TransferTrickle : public ::testing::TestWithParam<Link> {};

TEST_P(TransferTrickle, IsDroppedAtItsOneDeadlineAndThePeerStillGetsIn)
{
    // Every byte comes well within the handshake limit, the whole message long after it.
    InstallSession(60000, 1000);
    Endpoint e(GetParam());
    e.Open();
    std::unique_ptr<Stream> trickler = e.Raw();
    ASSERT_NE(trickler, nullptr);
    const std::string hello = PeerHello();
    size_t sent = 0;
    for (char byte : hello) {
        if (trickler->WriteAll(&byte, 1, 1000) != 0) break;
        ++sent;
        Sleep(100);
    }
    // Hung up at its deadline, long before the last byte, and never answered.
    EXPECT_LT(sent, hello.size());
    EXPECT_TRUE(ClosedWithoutAnswer(*trickler));
    EXPECT_FALSE(e.engine.Has(SimpleFile::Error));
    e.RealPeerDelivers(5000);
}

INSTANTIATE_TEST_SUITE_P(Both, TransferTrickle, ::testing::Values(Link::Socket, Link::LinkBus));

class TransferReconnect : public ::testing::TestWithParam<Link> {};

TEST_P(TransferReconnect, AfterARefusedHandshakeIsAnsweredEveryRound)
{
    InstallSession(10000, 5000);
    SessionSecrets wrong = TestSecrets();
    wrong.key = "not-the-session-key";
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Endpoint e(GetParam());
        e.Open();
        TransferPeer stranger;
        EXPECT_EQ(e.Connect(stranger, wrong, 3000), static_cast<uint32_t>(ErrAuthFailed));
        // At once, as a real peer retrying would.
        e.RealPeerDelivers(3000);
        if (::testing::Test::HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Both, TransferReconnect, ::testing::Values(Link::Socket, Link::LinkBus));

// ---- no peer in time ----

enum class Waiting { Nobody, Silent, Garbage, WrongKey };
struct NoPeerCase {
    Waiting who;
    uint32_t error;
};
void PrintTo(const NoPeerCase& c, std::ostream* os) { *os << static_cast<int>(c.who); }

class TransferNoPeer : public ::testing::TestWithParam<NoPeerCase> {};

TEST_P(TransferNoPeer, EndsWithTheDocumentedCodeAndLetsNoOneInAfterwards)
{
    InstallSession(1500, 1000);
    Endpoint e(Link::Socket);
    e.Open();
    std::unique_ptr<Stream> stranger;
    TransferPeer wrongPeer;
    if (GetParam().who == Waiting::Silent || GetParam().who == Waiting::Garbage) {
        stranger = e.Raw();
        ASSERT_NE(stranger, nullptr);
        if (GetParam().who == Waiting::Garbage) {
            const char junk[40] = "not a handshake at all, forty bytes ...";
            EXPECT_EQ(stranger->WriteAll(junk, sizeof(junk), 1000), 0u);
        }
    } else if (GetParam().who == Waiting::WrongKey) {
        SessionSecrets wrong = TestSecrets();
        wrong.key = "not-the-session-key";
        EXPECT_EQ(e.Connect(wrongPeer, wrong, 1000), static_cast<uint32_t>(ErrAuthFailed));
    }
    ASSERT_TRUE(e.engine.WaitFor(SimpleFile::Error, 8000));
    EXPECT_EQ(e.engine.First(SimpleFile::Error).errorCode, GetParam().error);
    // The deadline is the end: a genuine peer arriving now is not let in.
    TransferPeer late;
    EXPECT_NE(e.Connect(late, TestSecrets(), 1000), 0u);
    EXPECT_FALSE(e.engine.Has(SimpleFile::Finished));
}

INSTANTIATE_TEST_SUITE_P(Table, TransferNoPeer,
                         ::testing::Values(NoPeerCase{Waiting::Nobody, ErrNoPeer}, NoPeerCase{Waiting::Silent, ErrNoPeer},
                                           NoPeerCase{Waiting::Garbage, ErrNoPeer},
                                           NoPeerCase{Waiting::WrongKey, ErrAuthFailed}));

} // namespace
