// A listener's wait for the next connection also ends when the caller's wake event is set,
// so that the thread accepting connections can hand over a finished handshake at once
// instead of at the end of its accept slice; a connection arriving meanwhile is not lost.
#include "TransferErrors.h"
#include "Transport.h"

#include <windows.h>

#include "platform/Scoped.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(Both, ListenerWake, ::testing::Values(Kind::Socket, Kind::Pipe),
                         [](const auto& info) { return info.param == Kind::Socket ? "Socket" : "Pipe"; });

} // namespace
