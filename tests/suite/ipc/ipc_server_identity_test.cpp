// A client serves only a pipe server whose process runs as the client's own user or as
// SYSTEM; any other server is closed unread, logged once, and tried again later.
#include "ipc_test_support.h"

#include "support/LogCapture.h"

#include "PipeIdentity.h"

#include <sddl.h>

#include <atomic>

namespace ipctest {
namespace {

PipeIdentity::Sid SidFromText(const wchar_t* text)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) {
        ADD_FAILURE() << "bad SID text";
        return {};
    }
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    PipeIdentity::Sid out(bytes, bytes + GetLengthSid(sid));
    LocalFree(sid);
    return out;
}

// Reports the chosen user as the server's, for every connection the client makes.
class ServerUserSeam {
public:
    explicit ServerUserSeam(PipeIdentity::Sid user) : state(std::make_shared<State>())
    {
        Report(std::move(user));
        std::shared_ptr<State> s = state;
        PipeIdentity::InstallServerLookup([s](HANDLE pipe) {
            ++s->calls;
            s->realServerSeen = s->realServerSeen || PipeIdentity::ServerUserSid(pipe) == PipeIdentity::CurrentUserSid();
            std::lock_guard<std::mutex> g(s->lock);
            return s->user;
        });
    }
    ~ServerUserSeam() { PipeIdentity::InstallServerLookup(nullptr); }
    ServerUserSeam(const ServerUserSeam&) = delete;
    ServerUserSeam& operator=(const ServerUserSeam&) = delete;

    void Report(PipeIdentity::Sid user)
    {
        std::lock_guard<std::mutex> g(state->lock);
        state->user = std::move(user);
    }
    int Calls() const { return state->calls; }
    // The lookup was handed the client's real pipe to the hub.
    bool SawRealServer() const { return state->realServerSeen; }

private:
    struct State {
        std::mutex lock;
        PipeIdentity::Sid user;
        std::atomic<int> calls{0};
        std::atomic<bool> realServerSeen{false};
    };
    std::shared_ptr<State> state;
};

struct Refused {
    const char* name;
    PipeIdentity::Sid (*user)();
};

void PrintTo(const Refused& r, std::ostream* os)
{
    *os << r.name;
}

const Refused kRefused[] = {
    {"AnotherUser", [] { return SidFromText(L"S-1-5-21-1111111111-2222222222-3333333333-1001"); }},
    {"AdministratorsGroup", [] { return SidFromText(L"S-1-5-32-544"); }},
    {"Anonymous", [] { return SidFromText(L"S-1-5-7"); }},
    {"LocalService", [] { return SidFromText(L"S-1-5-19"); }},
    {"UnknownUser", [] { return PipeIdentity::Sid(); }},
    // Claims more sub-authorities than its bytes hold.
    {"Malformed", [] { return PipeIdentity::Sid{1, 5, 0, 0, 0, 0, 0, 5, 18, 0}; }},
};

class IpcServerRefused : public HubTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(IpcServerRefused, ClosesTheServerUnreadLogsOnceAndConnectsWhenItIsOurs)
{
    Inbox inbox;
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690013, inbox.Handler());
    ASSERT_TRUE(events.WaitFor(IpcHub::Event::Registered, 1));

    ServerUserSeam seam(GetParam().user());
    LogCapture log;
    IPCMessageClient host(kHostPad, false, false, pipe);
    // Several tries, each refused.
    EXPECT_FALSE(host.WaitConnected(1500));
    EXPECT_GE(seam.Calls(), 3);
    EXPECT_FALSE(host.IsConnected());
    EXPECT_FALSE(Post(host, 0x00490000, 0x00690013, "leak"));
    // Each try reached the hub, which got not even a registration from it.
    EXPECT_GE(events.Count(IpcHub::Event::Connected), 3u);
    EXPECT_EQ(events.Count(IpcHub::Event::Registered), 1u);
    EXPECT_EQ(events.Count(IpcHub::Event::BadFrame), 0u);
    EXPECT_EQ(log.Count(4, L"refused the server of " + pipe), 1u);

    // The server turns out to be ours: the next try connects.
    seam.Report(PipeIdentity::CurrentUserSid());
    ASSERT_TRUE(host.WaitConnected(10000));
    EXPECT_TRUE(seam.SawRealServer());
    ASSERT_TRUE(Post(host, 0x00490000, 0x00690013, "after"));
    ASSERT_TRUE(inbox.WaitCount(1));
    EXPECT_EQ(inbox.Items()[0].body, "after");
    EXPECT_EQ(inbox.Count(), 1u);
    EXPECT_EQ(log.Count(4, L"refused the server of " + pipe), 1u);
}

INSTANTIATE_TEST_SUITE_P(Servers, IpcServerRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST_F(HubTest, AClientServesAServerOfItsOwnUserOrOfSystem)
{
    struct Row {
        const char* name;
        PipeIdentity::Sid user;
    };
    const Row rows[] = {{"own user", PipeIdentity::CurrentUserSid()}, {"SYSTEM", SidFromText(L"S-1-5-18")}};
    Inbox inbox;
    auto drag = Connect(kDrag);
    drag->RegisterMessageCallback(0x00690013, inbox.Handler());
    size_t delivered = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServerUserSeam seam(row.user);
        LogCapture log;
        IPCMessageClient host(kHostPad, false, false, pipe);
        ASSERT_TRUE(host.WaitConnected(10000));
        EXPECT_GE(seam.Calls(), 1);
        ASSERT_TRUE(Post(host, 0x00490000, 0x00690013, row.name));
        ASSERT_TRUE(inbox.WaitCount(++delivered));
        EXPECT_EQ(inbox.Items().back().body, row.name);
        EXPECT_EQ(log.Count(4, L"refused the server"), 0u);
    }
}

TEST_F(HubTest, TheServerOfTheHubsPipeIsThisProcessUser)
{
    // Without a seam, the lookup goes through the pipe's server process and its token.
    IPCMessageClient host(kHostPad, false, false, pipe);
    ASSERT_TRUE(host.WaitConnected(10000));

    // The hub offers its next instance of the pipe only after the host took one: a busy pipe
    // is waited for, as every client of it does.
    HANDLE client = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 50 && client == INVALID_HANDLE_VALUE; ++attempt) {
        client = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(pipe.c_str(), 200);
        } else if (client == INVALID_HANDLE_VALUE) {
            Sleep(20);
        }
    }
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ScopedHandle owned(client);
    const PipeIdentity::Sid server = PipeIdentity::ServerUserSid(client);
    ASSERT_FALSE(server.empty());
    EXPECT_EQ(server, PipeIdentity::CurrentUserSid());
    EXPECT_EQ(PipeIdentity::CheckServer(client), PipeIdentity::Verdict::SameUser);
    // A handle that is no pipe has no server.
    EXPECT_TRUE(PipeIdentity::ServerUserSid(GetCurrentProcess()).empty());
    EXPECT_EQ(PipeIdentity::CheckServer(GetCurrentProcess()), PipeIdentity::Verdict::Unknown);
}

} // namespace
} // namespace ipctest
