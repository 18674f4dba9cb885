// A listener's wait for the next connection also ends when the caller's wake event is set,
// so that the thread accepting connections can hand over a finished handshake at once
// instead of at the end of its accept slice; a connection arriving meanwhile is not lost.
#include "PeerWait.h"
#include "SecureChannel.h"
#include "TransferErrors.h"
#include "TransferTestSupport.h"
#include "Transport.h"
#include "WireFormat.h"

#include <windows.h>

#include "platform/Scoped.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace TransferModule;

namespace {

enum class Kind { Socket, Pipe };

struct Listening {
    CancelSignal cancel;
    std::unique_ptr<Listener> listener;
    std::wstring pipeName;
};

void Listen(Kind kind, Listening* l)
{
    if (kind == Kind::Socket) {
        ASSERT_EQ(ListenSocket(L"127.0.0.1", 0, l->cancel, &l->listener), 0u);
    } else {
        l->pipeName = LinkBusPipeName(L"wake.test", std::to_wstring(GetCurrentProcessId()) + L"." +
                                                        std::to_wstring(GetTickCount64()));
        ASSERT_EQ(ListenPipe(l->pipeName, l->cancel, &l->listener), 0u);
    }
}

uint32_t Connect(Kind kind, const Listening& l, const CancelSignal& cancel, std::unique_ptr<Stream>* out)
{
    return kind == Kind::Socket ? ConnectSocket(L"127.0.0.1", l.listener->Port(), cancel, 5000, out)
                                : ConnectPipe(l.pipeName, cancel, 5000, out);
}

class ListenerWake : public ::testing::TestWithParam<Kind> {};

TEST_P(ListenerWake, EndsTheWaitWithNoPeerAndTheNextConnectionIsStillAccepted)
{
    Listening l;
    Listen(GetParam(), &l);
    ASSERT_TRUE(l.listener);
    UniqueHandle wake(CreateEventW(nullptr, TRUE, FALSE, nullptr));

    // A wait far longer than the test's patience: only the wake can end it in time.
    auto waiting = std::async(std::launch::async, [&] {
        std::unique_ptr<Stream> s;
        const uint32_t r = l.listener->Accept(120000, wake.Get(), &s);
        return std::make_pair(r, s != nullptr);
    });
    Sleep(100);
    SetEvent(wake.Get());
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the listener did not notice its wake event";
    const auto [result, gotStream] = waiting.get();
    EXPECT_EQ(result, static_cast<uint32_t>(ErrNoPeer));
    EXPECT_FALSE(gotStream);

    // The listener is still whole: a peer that connects now is accepted.
    ResetEvent(wake.Get());
    CancelSignal clientCancel;
    std::unique_ptr<Stream> client;
    auto connecting = std::async(std::launch::async, [&] { return Connect(GetParam(), l, clientCancel, &client); });
    std::unique_ptr<Stream> accepted;
    EXPECT_EQ(l.listener->Accept(10000, wake.Get(), &accepted), 0u);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(connecting.get(), 0u);
}

TEST_P(ListenerWake, ASetWakeStillLetsAWaitingConnectionIn)
{
    Listening l;
    Listen(GetParam(), &l);
    ASSERT_TRUE(l.listener);
    UniqueHandle wake(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    CancelSignal clientCancel;
    std::unique_ptr<Stream> client;
    auto connecting = std::async(std::launch::async, [&] { return Connect(GetParam(), l, clientCancel, &client); });

    // Each call tries to accept before it looks at the wake, so a peer already knocking gets in
    // within a few calls even while the wake stays set.
    std::unique_ptr<Stream> accepted;
    uint32_t result = ErrNoPeer;
    for (int i = 0; i < 200 && result == ErrNoPeer; ++i) {
        result = l.listener->Accept(50, wake.Get(), &accepted);
        if (result == ErrNoPeer) Sleep(10);
    }
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(connecting.get(), 0u);
}

// Lets the first connection in, then waits only for its wake: an accepting loop that does not
// wake it when a handshake ends would sit here far past the test's patience.
class WakeOnlyListener : public Listener {
public:
    WakeOnlyListener(Listener& real, HANDLE cancel) : real(real), cancel(cancel) {}
    uint32_t Accept(uint32_t timeoutMs, HANDLE wake, std::unique_ptr<Stream>* stream) override
    {
        if (!acceptedOne) {
            acceptedOne = true;
            return real.Accept(10000, wake, stream);
        }
        (void)timeoutMs;
        HANDLE waits[2] = {cancel, wake};
        return WaitForMultipleObjects(wake ? 2 : 1, waits, FALSE, 120000) == WAIT_OBJECT_0 ? ErrCancelled : ErrNoPeer;
    }
    uint16_t Port() const override { return real.Port(); }

private:
    Listener& real;
    HANDLE cancel;
    bool acceptedOne = false;
};

TEST(PeerWaitHandOver, AFinishedHandshakeIsHandedOverWithoutWaitingOutTheAcceptSlice)
{
    Listening l;
    Listen(Kind::Socket, &l);
    ASSERT_TRUE(l.listener);
    WakeOnlyListener listener(*l.listener, l.cancel.Handle());
    const SessionSecrets secrets = TransferTest::TestSecrets();
    const PeerWaitLimits limits{120000, 10000, 10000, 4};

    std::thread peer([&] {
        CancelSignal cancel;
        std::unique_ptr<Stream> stream;
        ASSERT_EQ(ConnectSocket(L"127.0.0.1", l.listener->Port(), cancel, 5000, &stream), 0u);
        SecureChannel channel(MakePumped(std::move(stream), cancel.Handle()), 10000);
        ASSERT_EQ(channel.Handshake(ChannelRole::Peer, secrets, 10000), 0u);
        uint8_t type = 0;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(channel.Receive(&type, &payload, &length), 0u);
        EXPECT_EQ(type, Wire::Ready);
    });
    auto waiting = std::async(std::launch::async, [&] {
        uint32_t error = 0;
        std::unique_ptr<SecureChannel> channel = AwaitPeer(listener, secrets, 1, l.cancel, limits, &error);
        return std::make_pair(error, channel != nullptr);
    });
    const bool handedOver = waiting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!handedOver) l.cancel.Set();
    EXPECT_TRUE(handedOver) << "the authenticated peer waited for the listener's own timeout";
    const auto [error, gotChannel] = waiting.get();
    peer.join();
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(gotChannel);
}

INSTANTIATE_TEST_SUITE_P(Both, ListenerWake, ::testing::Values(Kind::Socket, Kind::Pipe),
                         [](const auto& info) { return info.param == Kind::Socket ? "Socket" : "Pipe"; });

} // namespace
