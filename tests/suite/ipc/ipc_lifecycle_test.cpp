// Connecting, reconnecting, unregistering and tearing down, and the pipe's ownership.
#include "ipc_test_support.h"
#include "support/PrivateDacl.h"


#include <atomic>
#include <thread>

namespace ipctest {
namespace {

// Polls cond every 10 ms until it holds, and returns false only once the deadline has passed with
// cond still false. The check runs before any sleep, so a condition that is already true returns
// at once. The default limit is 10 s.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = 10s)
{
    auto deadline = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() > deadline) {
            return false;
        }
        Sleep(10);
    }
    return true;
}

TEST(IpcLifecycle, ClientStartedBeforeTheHubConnectsWhenItAppears)
{
    std::wstring pipe = UniquePipeName();
    Inbox inbox;
    // The client is built before any hub serves this unique pipe name, so it must keep trying to
    // connect in the background.
    IPCMessageClient early(kDrag, false, false, pipe);
    early.AddModule(0x00700000); // the target form is accepted too
    early.RegisterMessageCallback(0x00700001, inbox.Handler());
    // Gives the client's connect attempts time to run and fail, so the checks below test a real
    // failed attempt.
    Sleep(300);
    EXPECT_FALSE(early.IsConnected());
    // Posts and requests fail while there is no hub. The module and callback set up above must
    // still take effect once a hub appears.
    EXPECT_FALSE(Post(early, 0x00690000, 0x00690023, ""));
    std::string reply;
    EXPECT_FALSE(Send(early, 0x00690000, 0x00690026, "1", reply, 1000));

    // The hub starts only now. The same client object must connect on its own, without being
    // rebuilt.
    IpcHub hub(pipe);
    ASSERT_TRUE(hub.Start());
    ASSERT_TRUE(early.WaitConnected(10000));
    IPCMessageClient host(kHostPad, false, false, pipe);
    ASSERT_TRUE(host.WaitConnected(10000));
    // Reaching early through the module it added before any hub existed shows that registrations
    // made while unconnected are sent once the connection is made.
    ASSERT_TRUE(Post(host, 0x00700000, 0x00700001, "hello"));
    ASSERT_TRUE(inbox.WaitCount(1));
    EXPECT_EQ(inbox.Items()[0].body, "hello");
}

TEST(IpcLifecycle, ClientsReconnectAndRegisterAgainAfterTheHubRestarts)
{
    std::wstring pipe = UniquePipeName();
    Inbox inbox;
    auto hub = std::make_unique<IpcHub>(pipe);
    ASSERT_TRUE(hub->Start());
    IPCMessageClient drag(kDrag, false, false, pipe);
    drag.AddModule(kNotifyPhone);
    drag.RegisterMessageCallback(0x00700001, inbox.Handler());
    drag.RegisterMessageCallback(0x00690013, inbox.Handler());
    IPCMessageClient host(kHostPad, false, false, pipe);
    ASSERT_TRUE(drag.WaitConnected(10000));
    ASSERT_TRUE(host.WaitConnected(10000));

    // Disconnection is noticed asynchronously, so the next line polls for both clients instead of
    // checking once.
    hub->Stop();
    ASSERT_TRUE(WaitUntil([&] { return !host.IsConnected() && !drag.IsConnected(); }));
    // Both calls fail while the hub is down, even with a 1000 ms limit for the request.
    EXPECT_FALSE(Post(host, 0x00490000, 0x00690013, "while down"));
    std::string reply;
    EXPECT_FALSE(Send(host, 0x00490000, 0x00690013, "while down", reply, 1000));

    // The same hub object restarts on the same name. The clients reconnect and must register their
    // modules and callbacks again without help from the test.
    ASSERT_TRUE(hub->Start());
    ASSERT_TRUE(drag.WaitConnected(10000));
    ASSERT_TRUE(host.WaitConnected(10000));
    // Both posts reach drag, so each of its registrations was restored. Coming from one sender,
    // they keep their order: a, then b.
    ASSERT_TRUE(Post(host, 0x00490000, 0x00690013, "a"));
    ASSERT_TRUE(Post(host, 0x00700000, 0x00700001, "b"));
    ASSERT_TRUE(inbox.WaitCount(2));
    auto items = inbox.Items();
    EXPECT_EQ(items[0].body, "a");
    EXPECT_EQ(items[1].body, "b");
    // The source is the sender's id shifted into the high 16 bits.
    EXPECT_EQ(items[1].source, kHostPad << 16);
}

class IpcTeardown : public HubTest {};

TEST_F(IpcTeardown, UnregisterWaitsForTheRunningHandlerAndStopsQueuedOnes)
{
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    // A manual-reset event, initially unset. It holds the first handler inside its call until the
    // releaser thread sets it.
    ScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    drag->RegisterMessageCallback(0x00690013, [&](TagIPCMessageItem&) {
        ++started;
        WaitForSingleObject(release.get(), 10000);
        ++finished;
    });
    // Handlers run one at a time, so the first post starts the handler and the other two wait
    // queued behind it.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "x"));
    }
    ASSERT_TRUE(WaitUntil([&] { return started == 1; }));
    Sleep(100); // let the other two reach the client's queue
    // The event is set 300 ms later, while the main thread is already inside
    // UnRegisterMessageCallbackAll. The unregister must block until then.
    std::thread releaser([&] {
        Sleep(300);
        SetEvent(release.get());
    });
    EXPECT_TRUE(drag->UnRegisterMessageCallbackAll());
    EXPECT_EQ(finished, 1); // returned only after the running handler did
    releaser.join();

    // After the unregister, neither this post nor the two that were queued may start the handler.
    ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "after"));
    // A request still gets its (empty) answer, and by then everything queued has passed.
    std::string reply = "stale";
    // The request works as a barrier. Once it is answered, everything queued before it has passed,
    // so started still equal to 1 proves that no queued or later frame ran the handler.
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690013, "q", reply, 10000));
    EXPECT_EQ(reply, "");
    EXPECT_EQ(started, 1);
}

TEST_F(IpcTeardown, HandlerMayUnregisterFromInsideItself)
{
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    std::atomic<int> calls{0};
    // The handler unregisters while it is itself running. This must not wait for its own return.
    drag->RegisterMessageCallback(0x00690013, [&](TagIPCMessageItem&) {
        ++calls;
        drag->UnRegisterMessageCallbackAll();
    });
    ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "1"));
    ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "2"));
    std::string reply;
    // The request is still answered after the unregister. calls equal to 1 shows that post 2 and
    // the request ran no handler.
    ASSERT_TRUE(Send(*host, 0x00490000, 0x00690013, "3", reply, 10000));
    EXPECT_EQ(calls, 1);
}

TEST_F(IpcTeardown, DestroyingABusyClientCancelsItsSendAndRunsNothingQueued)
{
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    // A raw client that reads frames but never answers, so the nested request below waits until
    // something ends it.
    RawClient silent(pipe);
    ASSERT_TRUE(silent.Register(static_cast<uint16_t>(kMirror)));

    std::atomic<int> started{0};
    std::atomic<bool> sendResult{true};
    std::atomic<long long> sendMs{0};
    drag->RegisterMessageCallback(0x00690013, [&](TagIPCMessageItem&) {
        ++started;
        auto t0 = Clock::now();
        std::string reply;
        // A nested request with a 60 s limit. It blocks the handler thread while two more posts
        // wait queued behind it.
        sendResult = Send(*drag, 0x00510000, 0x00510011, "", reply, 60000);
        sendMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "x"));
    }
    RawFrame request;
    // Once silent has read the request, the handler is known to be blocked inside Send.
    ASSERT_EQ(silent.ReadFrame(request, 10s), ReadResult::Ok); // the handler now waits
    Sleep(100);
    // Destroying the client while its handler waits must end that Send with false, well before its
    // limit, and must drop the two queued posts unrun.
    drag.reset();
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(sendResult);
    EXPECT_LT(sendMs, 30000); // ended by the teardown, not by its 60 s limit
    EXPECT_TRUE(events.WaitFor(IpcHub::Event::Disconnected));
}

// A handler that needs the stopping thread's window (SendMessage) while that thread
// unregisters or destroys the client: the stopping thread must serve the message.
class IpcWindowThread : public HubTest, public ::testing::WithParamInterface<bool> {};

TEST_P(IpcWindowThread, StoppingThreadServesItsWindowToTheRunningHandler)
{
    const bool destroy = GetParam();
    auto host = Connect(kHostPad);
    auto drag = Connect(kDrag);
    // Destroys the message-only window when the test ends, including after an ASSERT leaves early.
    struct WindowGuard {
        HWND hwnd;
        ~WindowGuard() { DestroyWindow(hwnd); }
    } guard{CreateWindowExW(0, L"STATIC", L"ipc-window-thread", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                            nullptr)};
    HWND window = guard.hwnd;
    ASSERT_NE(window, nullptr);
    std::atomic<bool> entered{false};
    std::atomic<bool> answered{false};
    // The handler runs on the client's own thread and sends to a window owned by the test thread.
    // Such a call completes only when the owning thread handles sent messages. The 5000 ms timeout
    // turns a stall into answered being false instead of a hang.
    drag->RegisterMessageCallback(0x00690013, [&](TagIPCMessageItem&) {
        entered = true;
        DWORD_PTR result = 0;
        answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
    });
    ASSERT_TRUE(Post(*host, 0x00490000, 0x00690013, "x"));
    // Wait without serving messages, so the handler is blocked in SendMessage.
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    // Either path waits for the running handler to return. Because the waiting thread owns the
    // window, it must deliver sent messages while it waits, or the handler times out and answered
    // stays false.
    if (destroy) {
        drag.reset();
    } else {
        drag->UnRegisterMessageCallbackAll();
    }
    EXPECT_TRUE(answered);
}

INSTANTIATE_TEST_SUITE_P(Stop, IpcWindowThread, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two instances Unregister and Destroy, after the stop path
                             // each one takes.
                             return std::string(info.param ? "Destroy" : "Unregister");
                         });

TEST(IpcLifecycleQuick, ClientWithoutAHubIsDestroyedPromptly)
{
    auto start = Clock::now();
    {
        // No hub serves this name, so the client is still retrying when its scope ends. The
        // destructor must stop those attempts well within the 10 s bound.
        IPCMessageClient lonely(kDrag, false, false, UniquePipeName());
        Sleep(50);
    }
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(IpcPipeOwnership, SecondHubOrASquatterCannotTakeAnOwnedName)
{
    std::wstring pipe = UniquePipeName();
    IpcHub first(pipe);
    ASSERT_TRUE(first.Start());
    IpcHub second(pipe);
    // The first hub owns the name, so a second Start on it fails.
    EXPECT_FALSE(second.Start());

    // A name someone else created first is refused too.
    std::wstring squatted = UniquePipeName();
    // The test creates this pipe itself before any hub uses the name. A hub must refuse a name
    // whose pipe already exists under someone else.
    ScopedHandle squatter(CreateNamedPipeW(squatted.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4, 4096, 4096, 0,
                                           nullptr));
    ASSERT_NE(squatter.get(), INVALID_HANDLE_VALUE);
    IpcHub late(squatted);
    EXPECT_FALSE(late.Start());
}

TEST(IpcPipeOwnership, PipeGrantsOnlyTheCurrentUserAndSystem)
{
    std::wstring pipe = UniquePipeName();
    IpcHub hub(pipe);
    ASSERT_TRUE(hub.Start());
    // A client's handle reads the pipe's security (GENERIC_READ includes READ_CONTROL).
    ScopedHandle client(
        CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // Maps a failed open to nullptr so that the single ASSERT_NE catches it.
    HANDLE object = client.get() != INVALID_HANDLE_VALUE ? client.get() : nullptr;
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(GrantsOnlyTheUserAndSystem(object));
}

} // namespace
} // namespace ipctest
