/*
 * LinkCore owns one IPC client. Its constructor registers the target module numbers and one
 * handler for each message id. The handler answers synchronous host queries, then appends the
 * message to inbox and seen under the mutex and wakes waiters. WaitFor takes matching messages out
 * of inbox, while seen keeps a record for the family check. PeerLink chooses the target and the
 * source filter for one kind of peer. When two PeerLinks share a core from TwoPeerCore, each
 * filters the common inbox by its own module instance's id.
 */
#include "PeerLink.h"

#include "Stamps.h"

#include "messages/MessageIds.h"

#include <chrono>
#include <iterator>
#include <cstdio>
#include <sstream>
#include <utility>

namespace Emu {

namespace {

struct IdPair {
    int32_t pad;
    int32_t phone;
};

// The drag messages the module sends to its peer, in their two variants.
constexpr IdPair kFamilies[] = {
    {Msg::MSG_CANCEL_TRANSFER_PAD, Msg::MSG_CANCEL_TRANSFER_PHONE},
    {Msg::MSG_EXCEPTION_PAD, Msg::MSG_EXCEPTION_PHONE},
    {Msg::MSG_FILE_NOTIFY_PAD, Msg::MSG_FILE_NOTIFY_PHONE},
    {Msg::MSG_NO_SPACE_PAD, Msg::MSG_NO_SPACE_PHONE},
    {Msg::MSG_DRAG_RELEASE_RESULT_PAD, Msg::MSG_DRAG_RELEASE_RESULT_PHONE},
    {Msg::MSG_REQUEST_DRAG_PAD, Msg::MSG_REQUEST_DRAG_PHONE},
    {Msg::MSG_TEXT_NOTIFY_PAD, Msg::MSG_TEXT_NOTIFY_PHONE},
};

// The host-side messages registered on every core. Together with both variants of each drag family
// they form PeerMessageIds.
constexpr int32_t kHostMessages[] = {
    Msg::MSG_CONTROLLER_STARTED, Msg::MSG_HEARTBEAT, Msg::MSG_KEYMOUSE_CHANNEL_OPEN, Msg::MSG_BASIC_EXIT,
    Msg::MSG_START_SHARE,        Msg::MSG_STOP_SHARE, Msg::MSG_KEYMOUSE_CALLBACK,   Msg::MSG_REMOTE_MOUSE_EVENT,
    Msg::MSG_REMOTE_KEY_STATE,
};

// What a host and a peer receive.
std::vector<int32_t> PeerMessageIds()
{
    std::vector<int32_t> ids(std::begin(kHostMessages), std::end(kHostMessages));
    for (const IdPair& pair : kFamilies) {
        ids.push_back(pair.pad);
        ids.push_back(pair.phone);
    }
    return ids;
}

int32_t InstanceOf(bool pad)
{
    return pad ? Msg::TARGET_NOTIFY_PHONE : Msg::TARGET_NOTIFY_PAD;
}

int32_t HostOf(bool pad)
{
    return pad ? Msg::TARGET_HOST_PAD : Msg::TARGET_HOST_PHONE;
}

} // namespace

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
    // The output is cut at 160 printable characters, and the byte count given is that of the
    // original body, not of the escaped text.
    return out.size() > 160 ? out.substr(0, 160) + "...(" + std::to_string(body.size()) + " bytes)" : out;
}

// ---- LinkCore ----

LinkCore::LinkCore(const std::vector<int32_t>& targets, const std::vector<int32_t>& ids, const std::wstring& pipe)
    : client(targets.front() >> 16, false, false, pipe)
{
    // The upper 16 bits of a target are its module number. The first target's number is already
    // passed to the client's constructor, so the loop starts at index 1.
    for (size_t i = 1; i < targets.size(); ++i) {
        client.AddModule(targets[i] >> 16);
    }
    // The same handler is registered for every id, so each message goes through OnMessage.
    auto handler = [this](TagIPCMessageItem& item) { OnMessage(item); };
    for (int32_t id : ids) {
        client.RegisterMessageCallback(id, handler);
    }
}

void LinkCore::OnMessage(TagIPCMessageItem& item)
{
    if (StampsEnabled()) {
        char what[32];
        std::snprintf(what, sizeof(what), "recv 0x%08X", static_cast<unsigned>(item.msgId));
        Stamp(what);
    }
    // The body is copied by its stated length, so it can contain zero bytes. A null body becomes
    // an empty string.
    std::string body = item.body ? std::string(item.body, static_cast<size_t>(item.bodyLength)) : std::string();
    std::printf("emulator: recv id=0x%08X from=0x%08X%s body=\"%s\"\n", static_cast<unsigned>(item.msgId),
                static_cast<unsigned>(item.source), item.isRequest ? " (sync)" : "", Printable(body).c_str());
    // Answers of the host: a heartbeat is acknowledged; the button state and button
    // presses are those of this machine's real mouse.
    if (item.msgId == Msg::MSG_HEARTBEAT) {
        client.SetReply("HEARTBEAT");
    } else if (item.msgId == Msg::MSG_REMOTE_KEY_STATE) {
        std::istringstream in(body);
        int vk = 0;
        in >> vk;
        // The answer is "1" only for the left or right button while it is down on this machine.
        // Any other key code, or text that does not parse (vk stays 0), gets "0".
        const bool pressed = (vk == VK_LBUTTON || vk == VK_RBUTTON) && (GetAsyncKeyState(vk) & 0x8000) != 0;
        client.SetReply(pressed ? "1" : "0");
        std::printf("emulator: answered key state of %d: %d\n", vk, pressed ? 1 : 0);
    } else if (item.msgId == Msg::MSG_REMOTE_MOUSE_EVENT) {
        std::istringstream in(body);
        DWORD flags = 0;
        in >> flags;
        const DWORD allowed = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP;
        // The event is replayed only when it holds nothing but button down and up flags. A zero
        // value, or any flag for movement or the wheel, is ignored.
        if (flags != 0 && (flags & ~allowed) == 0) {
            mouse_event(flags, 0, 0, 0, 0);
        }
    }
    std::lock_guard<std::mutex> guard(lock);
    // seen keeps only the id and source, without the body. It is never consumed, so the family
    // count covers everything since the core was built.
    seen.push_back({item.msgId, item.source, std::string()});
    inbox.push_back({item.msgId, item.source, std::move(body)});
    changed.notify_all();
}

bool LinkCore::Post(int32_t target, int32_t msgId, const std::string& body, const char* what, bool secret)
{
    TagIPCMessageItem item;
    item.target = target;
    item.msgId = msgId;
    // An empty body is posted as a null pointer with length 0.
    item.body = body.empty() ? nullptr : body.data();
    item.bodyLength = static_cast<int32_t>(body.size());
    const bool ok = client.PostIPCMessage(item);
    std::printf("emulator: send id=0x%08X to=0x%08X %s%s%s%s\n", static_cast<unsigned>(msgId),
                static_cast<unsigned>(target), what, secret ? "" : " body=\"", secret ? "" : Printable(body).c_str(),
                secret ? "" : "\"");
    if (!ok) {
        std::printf("emulator: send of %s failed\n", what);
    }
    return ok;
}

// Scans inbox in order of arrival and consumes the first entry that matches both the source and
// one of the ids. Entries that do not match stay for later waits. The deadline is fixed once, so
// spurious wakeups do not extend the wait.
bool LinkCore::WaitFor(const std::vector<int32_t>& ids, int32_t source, DWORD timeoutMs, Received* out)
{
    std::unique_lock<std::mutex> guard(lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (auto it = inbox.begin(); it != inbox.end(); ++it) {
            if (source != 0 && it->source != source) {
                continue;
            }
            for (int32_t id : ids) {
                if (it->msgId == id) {
                    if (out) {
                        *out = std::move(*it);
                    }
                    inbox.erase(it);
                    return true;
                }
            }
        }
        // wait_until releases the lock while it waits, so OnMessage can append. A timeout returns
        // false without scanning again.
        if (changed.wait_until(guard, deadline) == std::cv_status::timeout) {
            return false;
        }
    }
}

int LinkCore::OtherFamilyCount(bool pad, int32_t source)
{
    std::lock_guard<std::mutex> guard(lock);
    int count = 0;
    for (const Received& message : seen) {
        if (source != 0 && message.source != source) {
            continue;
        }
        for (const IdPair& pair : kFamilies) {
            // With pad true this counts phone-variant ids, and with pad false it counts
            // tablet-variant ids. Each such message is printed as it is counted.
            if (message.msgId == (pad ? pair.phone : pair.pad)) {
                ++count;
                std::printf("emulator: message 0x%08X belongs to the other kind of peer\n",
                            static_cast<unsigned>(message.msgId));
            }
        }
    }
    return count;
}

std::shared_ptr<LinkCore> TwoPeerCore(const std::wstring& pipe)
{
    // Both host targets are registered on one client, with the pad host first as the client id, so
    // one connection serves both kinds.
    return std::make_shared<LinkCore>(std::vector<int32_t>{HostOf(true), HostOf(false), Msg::TARGET_DRAG},
                                      PeerMessageIds(), pipe);
}

// ---- PeerLink ----

PeerLink::PeerLink(bool pad, const std::wstring& pipe)
    : pad(pad)
    , shared(false)
    , moduleTarget(InstanceOf(pad))
    , core(std::make_shared<LinkCore>(std::vector<int32_t>{HostOf(pad), Msg::TARGET_DRAG}, PeerMessageIds(), pipe))
{
}

PeerLink::PeerLink(bool pad, std::shared_ptr<LinkCore> core)
    : pad(pad)
    , shared(true)
    , moduleTarget(InstanceOf(pad))
    , core(std::move(core))
{
}

bool PeerLink::Post(int32_t msgId, const std::string& body, const char* what, bool secret)
{
    return core->Post(moduleTarget, msgId, body, what, secret);
}

// On a connection of its own, source 0 accepts a matching message from any sender.
bool PeerLink::WaitFor(const std::vector<int32_t>& ids, DWORD timeoutMs, Received* out)
{
    // On a shared connection the instance's client id tells the two kinds apart.
    return core->WaitFor(ids, shared ? moduleTarget : 0, timeoutMs, out);
}

int PeerLink::WrongFamilyCount()
{
    return core->OtherFamilyCount(pad, shared ? moduleTarget : 0);
}

} // namespace Emu
