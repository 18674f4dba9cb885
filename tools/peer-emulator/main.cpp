// Plays the host's and the peer's side of the IPC channel against one module instance.
//   peer-emulator.exe --pad|--phone [--scenario NAME] [--pipe NAME] [--timeout-ms N]
// Scenarios:
//   handshake  wait for the controller, open the key-mouse channel with a fresh session
//              key, end the basic mode, and ask the host process to exit.
// Prints every message it sends and receives, then one summary line; exit code 0 on success.
#include "IPCMessageClient.h"
#include "service/MessageIds.h"

#include <windows.h>
#include <bcrypt.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Received {
    int32_t msgId;
    int32_t source;
    std::string body;
};

class Inbox {
public:
    void Push(Received message)
    {
        std::lock_guard<std::mutex> guard(lock);
        messages.push_back(std::move(message));
        changed.notify_all();
    }
    // Waits for a message with this id, consuming it.
    bool WaitFor(int32_t msgId, DWORD timeoutMs, Received* out = nullptr)
    {
        std::unique_lock<std::mutex> guard(lock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (auto it = messages.begin(); it != messages.end(); ++it) {
                if (it->msgId == msgId) {
                    if (out) {
                        *out = *it;
                    }
                    messages.erase(it);
                    return true;
                }
            }
            if (changed.wait_until(guard, deadline) == std::cv_status::timeout) {
                return false;
            }
        }
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Received> messages;
};

std::string Printable(const std::string& body)
{
    std::string out;
    for (char c : body) {
        if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += '?';
        } else {
            out += c;
        }
    }
    return out.size() > 160 ? out.substr(0, 160) + "..." : out;
}

std::string RandomHex(size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    if (BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        return std::string();
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : buffer) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

struct Options {
    bool pad = true;
    std::string scenario = "handshake";
    std::wstring pipe = L"\\\\.\\Pipe\\iTabrixAssistant";
    DWORD timeoutMs = 15000;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--pad") {
            options.pad = true;
        } else if (arg == L"--phone") {
            options.pad = false;
        } else if (arg == L"--scenario" && i + 1 < argc) {
            const std::wstring value = argv[++i];
            options.scenario.assign(value.begin(), value.end());
        } else if (arg == L"--pipe" && i + 1 < argc) {
            options.pipe = argv[++i];
        } else if (arg == L"--timeout-ms" && i + 1 < argc) {
            options.timeoutMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options) || options.scenario != "handshake") {
        std::fprintf(stderr, "usage: peer-emulator.exe --pad|--phone [--scenario handshake] [--pipe NAME] [--timeout-ms N]\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    const int32_t hostModule = (options.pad ? Msg::TARGET_HOST_PAD : Msg::TARGET_HOST_PHONE) >> 16;
    const int32_t moduleTarget = options.pad ? Msg::TARGET_NOTIFY_PHONE : Msg::TARGET_NOTIFY_PAD;
    const char* kind = options.pad ? "tablet" : "phone";

    Inbox inbox;
    IPCMessageClient client(hostModule, false, false, options.pipe);
    client.AddModule(Msg::TARGET_DRAG >> 16);
    auto record = [&](TagIPCMessageItem& item) {
        std::string body = item.body ? std::string(item.body, static_cast<size_t>(item.bodyLength)) : std::string();
        std::printf("emulator: recv id=0x%08X from=0x%08X body=\"%s\"\n", static_cast<unsigned>(item.msgId),
                    static_cast<unsigned>(item.source), Printable(body).c_str());
        if (item.msgId == Msg::MSG_HEARTBEAT) {
            client.SetReply("HEARTBEAT");
        }
        inbox.Push({item.msgId, item.source, std::move(body)});
    };
    for (int32_t id : {Msg::MSG_CONTROLLER_STARTED, Msg::MSG_HEARTBEAT, Msg::MSG_KEYMOUSE_CHANNEL_OPEN,
                       Msg::MSG_BASIC_EXIT, Msg::MSG_START_SHARE}) {
        client.RegisterMessageCallback(id, record);
    }
    if (!client.WaitConnected(options.timeoutMs)) {
        std::printf("emulator: FAIL %s: no connection to the hub\n", kind);
        return 1;
    }
    auto post = [&](int32_t msgId, const std::string& body, const char* what) {
        TagIPCMessageItem item;
        item.target = moduleTarget;
        item.msgId = msgId;
        item.body = body.empty() ? nullptr : body.data();
        item.bodyLength = static_cast<int32_t>(body.size());
        const bool ok = client.PostIPCMessage(item);
        std::printf("emulator: send id=0x%08X to=0x%08X %s%s\n", static_cast<unsigned>(msgId),
                    static_cast<unsigned>(moduleTarget), what, ok ? "" : " (failed)");
        return ok;
    };

    int failures = 0;
    auto expect = [&](int32_t msgId, const char* what) {
        if (!inbox.WaitFor(msgId, options.timeoutMs)) {
            std::printf("emulator: missing %s\n", what);
            ++failures;
            return false;
        }
        std::printf("emulator: got %s\n", what);
        return true;
    };

    expect(Msg::MSG_CONTROLLER_STARTED, "controller started");
    // The session key travels only in the channel-open body; it is never printed.
    const std::string channelOpen = "0 127.0.0.1 emulator-net 1 " + RandomHex(32) + " " + RandomHex(16) + " " +
                                    RandomHex(16) + "\n";
    post(Msg::MSG_KEYMOUSE_CHANNEL_OPEN, channelOpen, "key-mouse channel open (session key not shown)");
    expect(Msg::MSG_KEYMOUSE_CHANNEL_OPEN, "channel-open ack");
    post(Msg::MSG_START_SHARE, "1\n", "start share");
    expect(Msg::MSG_START_SHARE, "start-share ack");
    post(Msg::MSG_BASIC_EXIT, std::string(), "basic exit (teardown)");
    expect(Msg::MSG_BASIC_EXIT, "basic-exit ack");
    post(Msg::MSG_PROCESS_EXIT, std::string(), "process exit");

    std::printf("emulator: %s %s scenario %s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL", kind,
                options.scenario.c_str(), failures);
    return failures == 0 ? 0 : 1;
}
