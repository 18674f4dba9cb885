// Every reader of a message body (the drag notifications, the relays between instances,
// the suite's and the host's bodies, the channel-open body) over the same input: they share
// one grammar, so one corpus serves them all. A reader never fails: whatever it hands back must be what the body grammar allows (string
// tokens are non-empty runs without whitespace, or empty once the stream has failed), and
// reading the same body twice gives the same values.
#include "core/ChannelOpenBody.h"
#include "core/PayloadBodies.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

bool IsToken(const std::string& t)
{
    for (unsigned char c : t) {
        if (std::isspace(c)) return false;
    }
    return true;
}

// A token that the reader took must occur in the body.
void RequireToken(const std::string& body, const std::string& t)
{
    Require(IsToken(t));
    Require(t.empty() || body.find(t) != std::string::npos);
}

void ReadAll(const std::string& body)
{
    const Payload::PeerTextNotify text = Payload::ParsePeerTextNotify(body);
    RequireToken(body, text.text);
    RequireToken(body, text.shadow);
    RequireToken(body, text.textInfo);
    const Payload::PeerTextNotify textAgain = Payload::ParsePeerTextNotify(body);
    Require(textAgain.hash == text.hash && textAgain.text == text.text && textAgain.textInfo == text.textInfo);

    const Payload::PeerFileNotify file = Payload::ParsePeerFileNotify(body);
    RequireToken(body, file.nameToken);
    RequireToken(body, file.shadowToken);
    RequireToken(body, file.relayInfo);
    // A later token is only read when every earlier one was.
    if (file.nameToken.empty()) Require(file.countOrSize == 0 && file.shadowToken.empty() && file.relayInfo.empty());

    const Payload::ReleaseBody release = Payload::ParseReleaseBody(body);
    RequireToken(body, release.remoteName);
    RequireToken(body, release.remoteId);
    RequireToken(body, release.relayText);
    if (release.remoteName.empty()) Require(release.remoteId.empty() && release.blockSize == 0);

    const Payload::NotifyDragTransfer transfer = Payload::ParseNotifyDragTransfer(body);
    RequireToken(body, transfer.nameToken);
    RequireToken(body, transfer.relayInfo);
    const Payload::NotifyFileInfo fileInfo = Payload::ParseNotifyFileInfo(body);
    RequireToken(body, fileInfo.info);
    const Payload::NotifyTextInfo textInfo = Payload::ParseNotifyTextInfo(body);
    RequireToken(body, textInfo.info);
    const Payload::NotifySessionInfo session = Payload::ParseNotifySessionInfo(body);
    RequireToken(body, session.remoteName);
    RequireToken(body, session.remoteId);
    RequireToken(body, session.relayText);
    const Payload::NotifyDragFromMirror mirror = Payload::ParseNotifyDragFromMirror(body);
    RequireToken(body, mirror.info);
    (void)Payload::ParseInt32(body);
    (void)Payload::ParseInt64(body);
    (void)Payload::ParseStopShareHash(body);
    const Payload::KeyMouseCallback callback = Payload::ParseKeyMouseCallback(body);
    RequireToken(body, callback.command);
    bool pressed = true;
    if (!Payload::ParseKeyStateReply(body, pressed)) Require(!pressed);

    const Payload::ChannelOpen open = Payload::ParseChannelOpen(body.data(), body.size());
    RequireToken(body, open.localIp);
    RequireToken(body, open.networkId);
    RequireToken(body, open.localRandomVector);
    RequireToken(body, open.remoteRandomVector);
    // The key is a view into the body itself, never a copy.
    if (!open.sessionKey.empty()) {
        Require(open.sessionKey.data() >= body.data() &&
                open.sessionKey.data() + open.sessionKey.size() <= body.data() + body.size());
        Require(IsToken(std::string(open.sessionKey)));
    }
    if (open.localIp.empty()) Require(open.sessionKey.empty() && open.remoteRandomVector.empty());
    // Relayed bodies built from what was read parse back to the same values.
    const std::string relayed = Payload::BuildReleaseBody(release);
    const Payload::ReleaseBody again = Payload::ParseReleaseBody(relayed);
    Require(again.status == release.status && again.blockSize == release.blockSize &&
            again.relayInt1 == release.relayInt1 && again.relayInt2 == release.relayInt2);
    Require(again.remoteName == (release.remoteName.empty() ? "=" : release.remoteName));
    Require(again.relayText == (release.relayText.empty() ? "=" : release.relayText));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy without a terminator past it, so a read past the body is caught.
    const std::string body(reinterpret_cast<const char*>(data), size);
    ReadAll(body);
    return 0;
}
