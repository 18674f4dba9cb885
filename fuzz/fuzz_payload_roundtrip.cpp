// Every body writer against its reader: values drawn from the input are written and read
// back, and must come back the same (an empty string as the placeholder "="). String tokens
// are drawn without whitespace, as the writers' callers hand them (tokens they read).
// Also the token encodings: names joined, chunked, Base64-encoded and split again.
#include "core/Base64.h"
#include "core/PayloadBodies.h"
#include "core/Utf.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Any failed check aborts, which the fuzzer reports as a crash together with the input that caused
// it.
void Require(bool ok)
{
    if (!ok) std::abort();
}

// Hands out the input's bytes in order; once they run out every draw yields zero, so any input
// length, even empty, still runs every check.
class Values {
public:
    Values(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    template <typename T>
    T Number()
    {
        uint64_t v = 0;
        // Bytes are taken little-endian: 0x01 then 0x02 give 0x0201 for a char16_t, and memcpy
        // reinterprets the bits, so signed types can come out negative.
        for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
        T out;
        std::memcpy(&out, &v, sizeof(T));
        return out;
    }
    // A token: printable bytes and UTF-8 lead/continuation bytes, never whitespace.
    std::string Token()
    {
        // Lengths run from 0 to 23; a zero length gives an empty token, which exercises the
        // placeholder path.
        const size_t length = Byte() % 24;
        std::string t;
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = Byte();
            // Space, control bytes and DEL become letters (0x20 is 32, 32 % 26 is 6, so 'g'),
            // while bytes from 0x80 up stay raw and need not form valid UTF-8.
            t += static_cast<char>(c <= 0x20 || c == 0x7F ? 'a' + c % 26 : c);
        }
        return t;
    }
    // A UTF-16 name without '|' and without NUL; surrogates may be lone.
    std::u16string Name()
    {
        const size_t length = Byte() % 12;
        std::u16string n;
        for (size_t i = 0; i < length; ++i) {
            char16_t c = Number<char16_t>();
            // Each unit takes two input bytes; '|' and NUL become 'x' to keep the promise made
            // above.
            if (c == u'|' || c == 0) c = u'x';
            n += c;
        }
        return n;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// The value a reader is expected to return for a written token.
std::string Placeheld(const std::string& t)
{
    return t.empty() ? Payload::placeholderToken : t;
}

void Release(Values& v)
{
    Payload::ReleaseBody r;
    r.status = v.Number<int32_t>();
    r.remoteName = v.Token();
    r.remoteId = v.Token();
    r.relayInt1 = v.Number<int32_t>();
    r.relayInt2 = v.Number<int32_t>();
    r.blockSize = v.Number<int32_t>();
    r.relayText = v.Token();
    const std::string body = Payload::BuildReleaseBody(r);
    // Every body must be non-empty and end in a newline before it is parsed.
    Require(!body.empty() && body.back() == '\n');
    const Payload::ReleaseBody b = Payload::ParseReleaseBody(body);
    Require(b.status == r.status && b.relayInt1 == r.relayInt1 && b.relayInt2 == r.relayInt2 &&
            b.blockSize == r.blockSize);
    Require(b.remoteName == Placeheld(r.remoteName) && b.remoteId == Placeheld(r.remoteId) &&
            b.relayText == Placeheld(r.relayText));

    Payload::NotifySessionInfo s;
    // These tokens are already placeheld, so the read-back fields compare directly with the stored
    // values.
    s.remoteName = Placeheld(v.Token());
    s.remoteId = Placeheld(v.Token());
    s.blockSize = v.Number<int32_t>();
    s.relayText = Placeheld(v.Token());
    const Payload::ReleaseBody fromSession = Payload::ParseReleaseBody(Payload::BuildSessionReleaseResult(s));
    // A session result always reads back as status 3 with both relay integers zero.
    Require(fromSession.status == 3 && fromSession.remoteName == s.remoteName && fromSession.remoteId == s.remoteId &&
            fromSession.relayInt1 == 0 && fromSession.relayInt2 == 0 && fromSession.blockSize == s.blockSize &&
            fromSession.relayText == s.relayText);

    const std::string networkId = Placeheld(v.Token());
    const int32_t block = v.Number<int32_t>();
    const Payload::ReleaseBody linkbus = Payload::ParseReleaseBody(Payload::BuildLinkbusReleaseResult(networkId, block));
    // A linkbus result carries the network id in remoteId, relayInt1 of 1, and the placeholder as
    // relay text.
    Require(linkbus.status == 3 && linkbus.remoteId == networkId && linkbus.relayInt1 == 1 &&
            linkbus.blockSize == block && linkbus.relayText == "=");
}

void Relays(Values& v)
{
    const std::string name = v.Token();
    const int64_t countOrSize = v.Number<int64_t>();
    const int32_t block = v.Number<int32_t>();
    const int32_t flag = v.Number<int32_t>();
    const std::string info = v.Token();
    const Payload::NotifyDragTransfer t =
        Payload::ParseNotifyDragTransfer(Payload::BuildNotifyDragTransfer(name, countOrSize, block, flag, info));
    Require(t.nameToken == Placeheld(name) && t.countOrSize == countOrSize && t.blockSize == block &&
            t.relayFlag == flag && t.relayInfo == Placeheld(info));

    // The file info is written as 64-bit and read as 32-bit: values in range come back.
    const int32_t count = v.Number<int32_t>();
    // The count is drawn as 32-bit so the 64-bit write stays in the reader's range.
    const Payload::NotifyFileInfo f = Payload::ParseNotifyFileInfo(Payload::BuildNotifyFileInfo(name, count));
    Require(f.info == Placeheld(name) && f.count == count);

    const int32_t value = v.Number<int32_t>();
    const Payload::NotifyTextInfo ti = Payload::ParseNotifyTextInfo(Payload::BuildNotifyTextInfo(value, info));
    Require(ti.count == value && ti.info == Placeheld(info));

    // Bare decimal text with a newline must parse, including the extremes such as INT32_MIN.
    Require(Payload::ParseInt32(std::to_string(value) + "\n") == value);
    Require(Payload::ParseInt64(std::to_string(countOrSize) + "\n") == countOrSize);
}

void Names(Values& v)
{
    std::vector<std::u16string> names;
    // Zero to seven names; empty ones are dropped before any encoding.
    const size_t count = v.Byte() % 8;
    for (size_t i = 0; i < count; ++i) {
        std::u16string name = v.Name();
        if (!name.empty()) names.push_back(name);
    }
    // What goes out is well-formed: a lone surrogate becomes U+FFFD on the way.
    std::vector<std::u16string> expected;
    // The expected names are the inputs after a UTF-8 round trip, so lone surrogates compare as
    // U+FFFD.
    for (const std::u16string& n : names) expected.push_back(Utf::Utf8ToUtf16(Utf::Utf16ToUtf8(n)));
    Require(Payload::SplitNames16(Payload::JoinNames16(names)) == expected);

    std::vector<std::string> bodies;
    Payload::NameChunker chunker([&](const std::string& body) { bodies.push_back(body); });
    for (const std::u16string& n : names) chunker.Add(Utf::Utf16ToUtf8(n));
    chunker.Finish();
    // With at most seven names of at most eleven units, the test requires a single body of the
    // form "1 token\n".
    Require(bodies.size() == 1 && bodies[0].back() == '\n' && bodies[0].compare(0, 2, "1 ") == 0);
    // Cuts off "1 " and the newline: "1 QUJD\n" has size 7, so substr(2, 4) yields "QUJD".
    const std::string token = bodies[0].substr(2, bodies[0].size() - 3);
    Require(Payload::SplitNames16(Payload::DecodeToken(token)) == expected);

    const std::u16string path = v.Name();
    const std::u16string leaf = Payload::LeafName16(path);
    Require(leaf.find(u'\\') == std::u16string::npos && leaf.size() <= path.size());
    // The leaf must be a suffix of the path, with no backslash left in it.
    Require(path.compare(path.size() - leaf.size(), leaf.size(), leaf) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Values v(data, size);
    // All three checks draw from the same Values in this order, so reordering them changes which
    // input bytes reach which check.
    Release(v);
    Relays(v);
    Names(v);
    return 0;
}
