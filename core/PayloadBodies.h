#pragma once
// Text bodies of the drag notifications exchanged with the peer and with the other
// instance of the module: builders, readers and the token encodings. Portable (UTF-16 is
// char16_t here), so every reader is fuzzed natively; messages/Payload.h adds the module's
// UTF-16 (wchar_t) forms and its logging Base64 wrapper.
//
// A body is narrow text: tokens separated by single spaces, written and read with the
// standard stream operators. Readers never fail: a token that is missing or not a
// number leaves its field at the default (0 or empty) and so does every later one.
// Builders write "=" for an empty string wherever a token must be present, except
// where a body says otherwise (the text info of a text notification, the names chunk).
//
// Everything here is a pure function of its arguments; safe to call from any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Payload {

inline constexpr const char* placeholderToken = "=";
// Largest UTF-8 length (before Base64) of a text that may be announced to the peer.
inline constexpr std::size_t MaxTextBytes = 102400;
// A names message is sent once its joined UTF-8 names exceed this many bytes.
inline constexpr std::size_t NameListChunkLimit = 786432;
inline constexpr int32_t DefaultBlockSize = 1048576;
// Longest name (UTF-16 units) kept from a peer list in the mirror-drop case.
inline constexpr std::size_t MaxReceivedNameLength = 4095;

// File notification types (first token of a file notification).
enum NotifyType : int32_t {
    NotifyListStart = 0,
    NotifyNames = 1,
    NotifyListEnd = 2,
    NotifyPress = 3,
    NotifyNotSupported = 4,
    NotifyDragComing = 5,
};

// ---- token encodings ----

// Standard Base64; empty for empty input.
std::string Base64Encode(const std::string& bytes);
// The bytes of a strict Base64 token; empty for anything else ("=" included). Quiet: the
// module reads tokens through its logging wrapper (messages/Payload.h), on the same rule.
std::string DecodeToken(const std::string& token);

// True when a text of `utf8Bytes` UTF-8 bytes may be announced (at most MaxTextBytes).
bool IsTextWithinLimit(std::size_t utf8Bytes);

// Last component of a path split at every '\' ("C:\a\b.txt" -> "b.txt"; "C:\a\" -> "").
std::u16string LeafName16(std::u16string_view path);

// UTF-8 names joined by "|" (no leading or trailing separator).
std::string JoinNames16(const std::vector<std::u16string>& leafNames);
// Splits UTF-8 joined names at every "|". Empty parts are dropped: they name no file.
// Malformed UTF-8 becomes U+FFFD (core/Utf.h), so a name's length in UTF-16 units is the
// same on every platform.
std::vector<std::u16string> SplitNames16(const std::string& joinedUtf8);

// Peer block size when it lies in 1..DefaultBlockSize, else DefaultBlockSize.
int32_t EffectiveBlockSize(int32_t peerBlockSize);

// ---- bodies the PC sends to its own peer ----

// "<text> <value> <otherWindowOpen> <textInfo>", no newline. value is textInfoCount when
// textInfo is non-empty, else 1; an empty textInfo leaves the body ending in a space.
std::string BuildTextNotify(const std::string& textBase64, int32_t textInfoCount,
                            const std::string& textInfo, bool otherWindowOpen);

// "0 <name> <count>", no newline. Also the relayed form with the file-info string and count.
std::string BuildFileListStart(const std::string& firstNameBase64, int32_t count);

// Builds the names messages ("1 <Base64 of the |-joined chunk>") one chunk at a time:
// a chunk whose joined UTF-8 names pass NameListChunkLimit goes out at once without a
// newline; Finish sends the last chunk with the newline, also when that chunk is empty
// ("1 \n"), so the peer always sees a closing message. Not thread-safe; one drag each.
class NameChunker {
public:
    explicit NameChunker(std::function<void(const std::string& body)> send);

    void Add(const std::string& utf8Name);
    // Sends the closing message and starts over.
    void Finish();

private:
    void Send(bool last);

    std::function<void(const std::string&)> send;
    std::string chunk;
    bool chunkStarted = false;
};

struct FileListEnd {
    int64_t totalSize = 0;
    int32_t port = 0;
    std::string names;
    int32_t blockSize = DefaultBlockSize;
    bool localFlag = false;
    bool relayedFlag = false;
    std::string info;
};
// "2 <totalSize> <port> <names> <blockSize> <local> <relayed> <info>\n".
std::string BuildFileListEnd(const FileListEnd& end);

// The list end relayed from the other instance:
// "2 <size> 0 <names> <blockSize> <relayFlag> <justTransitFromPC> <info>\n".
std::string BuildRelayedFileListEnd(const std::string& names, int64_t size, int32_t blockSize,
                                    int32_t relayFlag, bool justTransitFromPC, const std::string& info);

// "4\n".
std::string BuildNotSupported();

// Release result of a bus transfer:
// "3 com.ondrel.desklinq.file-transfer-session <networkId> 1 0 <blockSize> =\n".
std::string BuildLinkbusReleaseResult(const std::string& networkId, int32_t blockSize);

// ---- bodies the peer sends to the PC (tokens kept raw, not decoded) ----

struct PeerTextNotify {
    int32_t hash = 0;
    int32_t sequence = 0;
    std::string text;
    std::string shadow;
    int32_t textInfoValue = 0;
    std::string textInfo;
};
PeerTextNotify ParsePeerTextNotify(const std::string& body);

struct PeerFileNotify {
    int32_t notifyType = 0;
    int32_t hash = 0;
    int32_t sequence = 0;
    std::string nameToken;
    int64_t countOrSize = 0;
    std::string shadowToken;
    int32_t blockSize = 0;
    int32_t relayFlag = 0;
    std::string relayInfo;
};
PeerFileNotify ParsePeerFileNotify(const std::string& body);

// Release notification of the peer; the same seven tokens travel between instances
// and back to the peer as a release result.
struct ReleaseBody {
    int32_t status = 0;
    std::string remoteName;
    std::string remoteId;
    int32_t relayInt1 = 0;
    int32_t relayInt2 = 0;
    int32_t blockSize = 0;
    std::string relayText;
};
ReleaseBody ParseReleaseBody(const std::string& body);
// Seven tokens and a newline.
std::string BuildReleaseBody(const ReleaseBody& release);

// ---- bodies relayed between the two instances (each newline-terminated) ----

// "<nameToken> <countOrSize>\n".
std::string BuildNotifyFileInfo(const std::string& nameToken, int64_t countOrSize);
// "<value> <info>\n" ("=" when info is empty).
std::string BuildNotifyTextInfo(int32_t value, const std::string& info);
// The received not-supported body and a newline.
std::string BuildNotifyFileNotSupport(const std::string& receivedBody);

struct NotifyDragTransfer {
    std::string nameToken;
    int64_t countOrSize = 0;
    int32_t blockSize = 0;
    int32_t relayFlag = 0;
    std::string relayInfo;
};
// "<nameToken> <countOrSize> <blockSize> <relayFlag> <relayInfo>\n".
std::string BuildNotifyDragTransfer(const std::string& nameToken, int64_t countOrSize,
                                    int32_t blockSize, int32_t relayFlag, const std::string& relayInfo);
NotifyDragTransfer ParseNotifyDragTransfer(const std::string& body);

struct NotifyFileInfo {
    std::string info;
    int32_t count = 0; // the sender writes a 64-bit value; it is read as 32-bit
};
NotifyFileInfo ParseNotifyFileInfo(const std::string& body);

struct NotifyTextInfo {
    int32_t count = 0;
    std::string info;
};
NotifyTextInfo ParseNotifyTextInfo(const std::string& body);

struct NotifySessionInfo {
    std::string remoteName;
    std::string remoteId;
    int32_t blockSize = 0;
    std::string relayText;
};
NotifySessionInfo ParseNotifySessionInfo(const std::string& body);
// The release result it is relayed as: "3 <remoteName> <remoteId> 0 0 <blockSize> <relayText>\n".
std::string BuildSessionReleaseResult(const NotifySessionInfo& session);

struct NotifyDragFromMirror {
    int64_t size = 0;
    int32_t count = 0;
    std::string info;
};
NotifyDragFromMirror ParseNotifyDragFromMirror(const std::string& body);

// First token of a one-number body (cancel code, no-space size); 0 when unreadable.
int32_t ParseInt32(const std::string& body);
int64_t ParseInt64(const std::string& body);

// ---- bodies of the suite and the host ----

// The stop-share body "<int> <int> <int> <int> <word> <hash>": the hash of the peer's drag.
int32_t ParseStopShareHash(const std::string& body);

// A key-mouse callback "<command> <value>".
struct KeyMouseCallback {
    std::string command;
    uint32_t value = 0;
};
KeyMouseCallback ParseKeyMouseCallback(const std::string& body);

// The host's answer to a key-state query: false when it is not a 0/1 answer.
bool ParseKeyStateReply(const std::string& reply, bool& pressed);

} // namespace Payload
