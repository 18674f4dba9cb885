/*
 * Builds and parses the space-separated text bodies of the transfer messages. Builders stream
 * their fields with single spaces, and most end the body with a newline; parsers read the same
 * order back with stream extraction. String fields pass through Token, so an empty string still
 * takes one word and the field count survives. File names travel as UTF-8 joined by '|', and
 * NameChunker cuts a long list into base64 pieces handed to a callback.
 */
#include "core/PayloadBodies.h"

#include "core/Base64.h"
#include "core/Utf.h"

#include <new>
#include <sstream>

namespace Payload {

namespace {

constexpr const char* SessionName = "com.ondrel.desklinq.file-transfer-session";

// A string token that must be present: empty becomes "=" so the token count holds.
const std::string& Token(const std::string& text)
{
    static const std::string placeholder(placeholderToken);
    // Returns a reference either to the argument or to a static, so it must be used while the
    // argument lives, as each builder does within one expression.
    return text.empty() ? placeholder : text;
}

} // namespace

std::string Base64Encode(const std::string& bytes)
{
    return Base64::Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string DecodeToken(const std::string& token)
{
    const auto* text = reinterpret_cast<const unsigned char*>(token.data());
    try {
        // The buffer is sized first by DecodedSize, then shrunk to the count Decode reports
        // writing; a failed allocation gives an empty string, the same result as an empty token.
        std::string bytes(Base64::DecodedSize(text, token.size()), '\0');
        bytes.resize(Base64::Decode(text, token.size(), reinterpret_cast<unsigned char*>(bytes.data())));
        return bytes;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool IsTextWithinLimit(std::size_t utf8Bytes)
{
    // Exactly MaxTextBytes is still within the limit.
    return utf8Bytes <= MaxTextBytes;
}

std::u16string LeafName16(std::u16string_view path)
{
    // Only backslashes split: "C:\dir\a.txt" gives "a.txt", and a path without one is returned
    // whole.
    const size_t slash = path.find_last_of(u'\\');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::string JoinNames16(const std::vector<std::u16string>& leafNames)
{
    std::string joined;
    bool first = true;
    for (const std::u16string& name : leafNames) {
        if (!first) {
            joined += '|';
        }
        joined += Utf::Utf16ToUtf8(name);
        first = false;
    }
    return joined;
}

std::vector<std::u16string> SplitNames16(const std::string& joinedUtf8)
{
    std::vector<std::u16string> names;
    const std::u16string joined = Utf::Utf8ToUtf16(joinedUtf8);
    size_t begin = 0;
    // Empty pieces are skipped, so "a||b|" yields just "a" and "b", and an empty string yields no
    // names.
    while (begin <= joined.size()) {
        size_t end = joined.find(u'|', begin);
        if (end == std::u16string::npos) {
            end = joined.size();
        }
        if (end > begin) {
            names.push_back(joined.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return names;
}

int32_t EffectiveBlockSize(int32_t peerBlockSize)
{
    // Peer values from 1 to DefaultBlockSize are kept; 0, negatives and anything larger fall back
    // to DefaultBlockSize.
    return (peerBlockSize >= 1 && peerBlockSize <= DefaultBlockSize) ? peerBlockSize : DefaultBlockSize;
}

std::string BuildTextNotify(const std::string& textBase64, int32_t textInfoCount,
                            const std::string& textInfo, bool otherWindowOpen)
{
    // When info is empty the count field is written as 1, whatever textInfoCount holds.
    std::ostringstream out;
    // The text info may be empty: the body then ends with the separating space.
    out << Token(textBase64) << ' ' << (textInfo.empty() ? 1 : textInfoCount) << ' '
        << (otherWindowOpen ? 1 : 0) << ' ' << textInfo;
    return out.str();
}

std::string BuildFileListStart(const std::string& firstNameBase64, int32_t count)
{
    std::ostringstream out;
    out << NotifyListStart << ' ' << Token(firstNameBase64) << ' ' << count;
    return out.str();
}

NameChunker::NameChunker(std::function<void(const std::string& body)> sendBody) : send(std::move(sendBody)) {}

void NameChunker::Add(const std::string& utf8Name)
{
    if (chunkStarted) {
        chunk += '|';
    }
    chunkStarted = true;
    chunk += utf8Name;
    // The check follows the append, so a piece that is sent can exceed the limit by up to one
    // name.
    if (chunk.size() > NameListChunkLimit) {
        Send(false);
    }
}

void NameChunker::Finish()
{
    // Always sends, so a list whose last Add already flushed still gets a closing piece, built
    // from an empty chunk.
    Send(true);
}

void NameChunker::Send(bool last)
{
    // Each piece is base64 of the '|'-joined names prefixed with "1 "; only the final piece ends
    // with a newline.
    std::string body = "1 " + Base64Encode(chunk);
    if (last) {
        body += '\n';
    }
    chunk.clear();
    chunkStarted = false;
    // With no callback the piece is built and discarded.
    if (send) {
        send(body);
    }
}

std::string BuildFileListEnd(const FileListEnd& end)
{
    std::ostringstream out;
    out << NotifyListEnd << ' ' << end.totalSize << ' ' << end.port << ' ' << Token(end.names) << ' '
        << end.blockSize << ' ' << (end.localFlag ? 1 : 0) << ' ' << (end.relayedFlag ? 1 : 0) << ' '
        << Token(end.info) << '\n';
    return out.str();
}

std::string BuildRelayedFileListEnd(const std::string& names, int64_t size, int32_t blockSize,
                                    int32_t relayFlag, bool justTransitFromPC, const std::string& info)
{
    std::ostringstream out;
    // The port field is always 0 in the relayed form.
    out << NotifyListEnd << ' ' << size << ' ' << 0 << ' ' << Token(names) << ' ' << blockSize << ' '
        << relayFlag << ' ' << (justTransitFromPC ? 1 : 0) << ' ' << Token(info) << '\n';
    return out.str();
}

std::string BuildNotSupported()
{
    std::ostringstream out;
    out << NotifyNotSupported << '\n';
    return out.str();
}

std::string BuildLinkbusReleaseResult(const std::string& networkId, int32_t blockSize)
{
    ReleaseBody release;
    // Status 3 with relay ints 1 and 0; every other field keeps ReleaseBody's defaults.
    release.status = 3;
    release.remoteName = SessionName;
    release.remoteId = networkId;
    release.relayInt1 = 1;
    release.relayInt2 = 0;
    release.blockSize = blockSize;
    return BuildReleaseBody(release);
}

PeerTextNotify ParsePeerTextNotify(const std::string& body)
{
    PeerTextNotify n;
    // Extraction stops at the first field that fails, leaving that field and the later ones as the
    // struct initialised them; strings are whitespace-delimited words, so the placeholder comes
    // back as itself, not as empty.
    std::istringstream in(body);
    in >> n.hash >> n.sequence >> n.text >> n.shadow >> n.textInfoValue >> n.textInfo;
    return n;
}

PeerFileNotify ParsePeerFileNotify(const std::string& body)
{
    PeerFileNotify n;
    std::istringstream in(body);
    in >> n.notifyType >> n.hash >> n.sequence >> n.nameToken >> n.countOrSize >> n.shadowToken >> n.blockSize
        >> n.relayFlag >> n.relayInfo;
    return n;
}

ReleaseBody ParseReleaseBody(const std::string& body)
{
    ReleaseBody r;
    std::istringstream in(body);
    in >> r.status >> r.remoteName >> r.remoteId >> r.relayInt1 >> r.relayInt2 >> r.blockSize >> r.relayText;
    return r;
}

std::string BuildReleaseBody(const ReleaseBody& r)
{
    std::ostringstream out;
    // Field order matches ParseReleaseBody, so for single-word strings a body built here parses
    // back to the same values, placeholders aside.
    out << r.status << ' ' << Token(r.remoteName) << ' ' << Token(r.remoteId) << ' ' << r.relayInt1 << ' '
        << r.relayInt2 << ' ' << r.blockSize << ' ' << Token(r.relayText) << '\n';
    return out.str();
}

std::string BuildNotifyFileInfo(const std::string& nameToken, int64_t countOrSize)
{
    std::ostringstream out;
    out << Token(nameToken) << ' ' << countOrSize << '\n';
    return out.str();
}

std::string BuildNotifyTextInfo(int32_t value, const std::string& info)
{
    std::ostringstream out;
    out << value << ' ' << Token(info) << '\n';
    return out.str();
}

std::string BuildNotifyFileNotSupport(const std::string& receivedBody)
{
    // Echoes the received body unchanged, adding only a newline.
    return receivedBody + '\n';
}

std::string BuildNotifyDragTransfer(const std::string& nameToken, int64_t countOrSize, int32_t blockSize,
                                    int32_t relayFlag, const std::string& relayInfo)
{
    std::ostringstream out;
    out << Token(nameToken) << ' ' << countOrSize << ' ' << blockSize << ' ' << relayFlag << ' '
        << Token(relayInfo) << '\n';
    return out.str();
}

NotifyDragTransfer ParseNotifyDragTransfer(const std::string& body)
{
    NotifyDragTransfer t;
    std::istringstream in(body);
    in >> t.nameToken >> t.countOrSize >> t.blockSize >> t.relayFlag >> t.relayInfo;
    return t;
}

NotifyFileInfo ParseNotifyFileInfo(const std::string& body)
{
    NotifyFileInfo f;
    std::istringstream in(body);
    in >> f.info >> f.count;
    return f;
}

NotifyTextInfo ParseNotifyTextInfo(const std::string& body)
{
    NotifyTextInfo t;
    std::istringstream in(body);
    in >> t.count >> t.info;
    return t;
}

NotifySessionInfo ParseNotifySessionInfo(const std::string& body)
{
    NotifySessionInfo s;
    std::istringstream in(body);
    in >> s.remoteName >> s.remoteId >> s.blockSize >> s.relayText;
    return s;
}

std::string BuildSessionReleaseResult(const NotifySessionInfo& session)
{
    ReleaseBody release;
    release.status = 3;
    release.remoteName = session.remoteName;
    release.remoteId = session.remoteId;
    // relayInt1 and relayInt2 are not set here and keep their defaults.
    release.blockSize = session.blockSize;
    release.relayText = session.relayText;
    return BuildReleaseBody(release);
}

NotifyDragFromMirror ParseNotifyDragFromMirror(const std::string& body)
{
    NotifyDragFromMirror m;
    std::istringstream in(body);
    in >> m.size >> m.count >> m.info;
    return m;
}

int32_t ParseInt32(const std::string& body)
{
    // Gives 0 when the body does not start with a number; an out-of-range number leaves the type's
    // largest or smallest value.
    int32_t value = 0;
    std::istringstream in(body);
    in >> value;
    return value;
}

int64_t ParseInt64(const std::string& body)
{
    int64_t value = 0;
    std::istringstream in(body);
    in >> value;
    return value;
}

int32_t ParseStopShareHash(const std::string& body)
{
    std::istringstream in(body);
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    int32_t fourth = 0;
    std::string word;
    // The hash is the sixth word: the four integers and one word before it are read only to be
    // skipped, and any failure on the way leaves 0.
    int32_t hash = 0;
    in >> first >> second >> third >> fourth >> word >> hash;
    return hash;
}

KeyMouseCallback ParseKeyMouseCallback(const std::string& body)
{
    KeyMouseCallback c;
    std::istringstream in(body);
    in >> c.command >> c.value;
    return c;
}

bool ParseKeyStateReply(const std::string& reply, bool& pressed)
{
    std::istringstream in(reply);
    bool value = false;
    // A failed read of a bool may still store true (any number but 0 and 1): keep false.
    const bool read = static_cast<bool>(in >> value);
    // For example, "1" gives read and pressed both true, "0" gives read true and pressed false,
    // and "x" gives both false.
    pressed = read && value;
    return read;
}

} // namespace Payload
