#pragma once
// Frame layout shared by the IPC client and the hub (docs/ipc.md): a fixed 32-byte
// little-endian header followed by the body. Portable, so the frame rules are fuzzed natively.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace IpcWire {

constexpr uint32_t kMagic = 0x43504951;
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 32;
constexpr uint32_t kMaxBody = 8u * 1024u * 1024u;

enum Kind : uint16_t { KindRegister = 1, KindPost = 2, KindRequest = 3, KindReply = 4 };
enum Status : uint8_t { StatusOk = 0, StatusNoTarget = 1, StatusTargetGone = 2 };

struct Header {
    uint32_t magic = kMagic;
    uint16_t version = kVersion;
    uint16_t kind = 0;
    uint32_t source = 0;
    uint32_t target = 0;
    uint32_t msgId = 0;
    uint32_t seq = 0;
    uint8_t flag = 0;
    uint8_t status = 0;
    uint16_t reserved = 0;
    uint32_t bodyLength = 0;
};

void EncodeHeader(const Header& h, unsigned char out[kHeaderSize]);
Header DecodeHeader(const unsigned char in[kHeaderSize]);

// Why a header is refused; None when it may be acted on.
enum class Defect { None, Magic, Version, Kind, BodyTooLong };
Defect Check(const Header& h);
// A short English name of the defect, for the log.
const char* DefectText(Defect d);

// Header and body in one buffer, ready to write. bodyLength is taken from `size`.
std::vector<char> Encode(Header h, const void* body, size_t size);

// Module number from either form callers use: 0x0049 or the target 0x00490000.
inline uint16_t ModuleOf(uint32_t value)
{
    return static_cast<uint16_t>(value > 0xFFFFu ? value >> 16 : value);
}

} // namespace IpcWire
