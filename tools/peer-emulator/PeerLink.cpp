#include "PeerLink.h"

#include "service/MessageIds.h"

#include <chrono>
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

constexpr int32_t kHostMessages[] = {
    Msg::MSG_CONTROLLER_STARTED, Msg::MSG_HEARTBEAT, Msg::MSG_KEYMOUSE_CHANNEL_OPEN, Msg::MSG_BASIC_EXIT,
    Msg::MSG_START_SHARE,        Msg::MSG_STOP_SHARE, Msg::MSG_KEYMOUSE_CALLBACK,   Msg::MSG_REMOTE_MOUSE_EVENT,
    Msg::MSG_REMOTE_KEY_STATE,
};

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
    return out.size() > 160 ? out.substr(0, 160) + "...(" + std::to_string(body.size()) + " bytes)" : out;
}

PeerLink::PeerLink(bool pad, const std::wstring& pipe)
    : pad(pad)
    , moduleTarget(pad ? Msg::TARGET_NOTIFY_PHONE : Msg::TARGET_NOTIFY_PAD)
    , client((pad ? Msg::TARGET_HOST_PAD : Msg::TARGET_HOST_PHONE) >> 16, false, false, pipe)
{
    client.AddModule(Msg::TARGET_DRAG >> 16);
    auto handler = [this](TagIPCMessageItem& item) { OnMessage(item); };
    for (int32_t id : kHostMessages) {
        client.RegisterMessageCallback(id, handler);
    }
    for (const IdPair& pair : kFamilies) {
        client.RegisterMessageCallback(pair.pad, handler);
        client.RegisterMessageCallback(pair.phone, handler);
    }
}

void PeerLink::OnMessage(TagIPCMessageItem& item)
{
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
        const bool pressed = (vk == VK_LBUTTON || vk == VK_RBUTTON) && (GetAsyncKeyState(vk) & 0x8000) != 0;
        client.SetReply(pressed ? "1" : "0");
        std::printf("emulator: answered key state of %d: %d\n", vk, pressed ? 1 : 0);
    } else if (item.msgId == Msg::MSG_REMOTE_MOUSE_EVENT) {
        std::istringstream in(body);
        DWORD flags = 0;
        in >> flags;
        const DWORD allowed = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP;
        if (flags != 0 && (flags & ~allowed) == 0) {
            mouse_event(flags, 0, 0, 0, 0);
        }
    }
    std::lock_guard<std::mutex> guard(lock);
    for (const IdPair& pair : kFamilies) {
        if (item.msgId == (pad ? pair.phone : pair.pad)) {
            ++wrongFamily;
            std::printf("emulator: message 0x%08X belongs to the other kind of peer\n", static_cast<unsigned>(item.msgId));
        }
    }
    inbox.push_back({item.msgId, item.source, std::move(body)});
    changed.notify_all();
}

bool PeerLink::Post(int32_t msgId, const std::string& body, const char* what, bool secret)
{
    TagIPCMessageItem item;
    item.target = moduleTarget;
    item.msgId = msgId;
    item.body = body.empty() ? nullptr : body.data();
    item.bodyLength = static_cast<int32_t>(body.size());
    const bool ok = client.PostIPCMessage(item);
    std::printf("emulator: send id=0x%08X to=0x%08X %s%s%s%s\n", static_cast<unsigned>(msgId),
                static_cast<unsigned>(moduleTarget), what, secret ? "" : " body=\"", secret ? "" : Printable(body).c_str(),
                secret ? "" : "\"");
    if (!ok) {
        std::printf("emulator: send of %s failed\n", what);
    }
    return ok;
}

bool PeerLink::WaitFor(const std::vector<int32_t>& ids, DWORD timeoutMs, Received* out)
{
    std::unique_lock<std::mutex> guard(lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (auto it = inbox.begin(); it != inbox.end(); ++it) {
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
        if (changed.wait_until(guard, deadline) == std::cv_status::timeout) {
            return false;
        }
    }
}

int PeerLink::WrongFamilyCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return wrongFamily;
}

} // namespace Emu
