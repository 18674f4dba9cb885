/*
 * Converts between the Header struct and its fixed little-endian byte layout, checks a decoded
 * header before it is acted on, and builds a complete frame buffer. EncodeHeader and DecodeHeader
 * use the same offsets, so a header survives a round trip field for field.
 */
#include "core/IpcFrame.h"

#include <cstring>

namespace IpcWire {
namespace {

void Put16(unsigned char* p, uint16_t v)
{
    // Least significant byte first: 0x1234 is written as 34 12.
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

uint16_t Get16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

void EncodeHeader(const Header& h, unsigned char out[kHeaderSize])
{
    // Offsets run from 0 to 31 with no gaps, filling exactly kHeaderSize bytes.
    Put32(out + 0, h.magic);
    Put16(out + 4, h.version);
    Put16(out + 6, h.kind);
    Put32(out + 8, h.source);
    Put32(out + 12, h.target);
    Put32(out + 16, h.msgId);
    Put32(out + 20, h.seq);
    out[24] = h.flag;
    out[25] = h.status;
    Put16(out + 26, h.reserved);
    Put32(out + 28, h.bodyLength);
}

Header DecodeHeader(const unsigned char in[kHeaderSize])
{
    Header h;
    h.magic = Get32(in + 0);
    h.version = Get16(in + 4);
    h.kind = Get16(in + 6);
    h.source = Get32(in + 8);
    h.target = Get32(in + 12);
    h.msgId = Get32(in + 16);
    h.seq = Get32(in + 20);
    h.flag = in[24];
    h.status = in[25];
    h.reserved = Get16(in + 26);
    h.bodyLength = Get32(in + 28);
    return h;
}

Defect Check(const Header& h)
{
    // Checked in this order, so a header with both a wrong magic and a wrong version reports only
    // the magic.
    if (h.magic != kMagic) {
        return Defect::Magic;
    }
    if (h.version != kVersion) {
        return Defect::Version;
    }
    // Kinds 1 to 4 pass; 0 and anything above 4 are refused.
    if (h.kind < KindRegister || h.kind > KindReply) {
        return Defect::Kind;
    }
    if (h.bodyLength > kMaxBody) {
        return Defect::BodyTooLong;
    }
    return Defect::None;
}

const char* DefectText(Defect d)
{
    switch (d) {
    case Defect::None: return "none";
    case Defect::Magic: return "wrong magic";
    case Defect::Version: return "wrong version";
    case Defect::Kind: return "unknown kind";
    case Defect::BodyTooLong: return "body too long";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::vector<char> Encode(Header h, const void* body, size_t size)
{
    // Whatever bodyLength h carries is overwritten by size.
    h.bodyLength = static_cast<uint32_t>(size);
    std::vector<char> out(kHeaderSize + size);
    EncodeHeader(h, reinterpret_cast<unsigned char*>(out.data()));
    // With size 0 the body is never read, so it may be null.
    if (size != 0) {
        std::memcpy(out.data() + kHeaderSize, body, size);
    }
    return out;
}

} // namespace IpcWire
