#pragma once
// Record types and little-endian field helpers of the transfer protocol (docs/transfer-protocol.md).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TransferModule::Wire {

constexpr uint32_t kMagic = 0x54465851;  // "QXFT" little-endian
constexpr uint16_t kVersion = 1;
constexpr uint32_t kMaxBlock = 1048576;
constexpr uint32_t kRecordChunk = 262144;  // largest data record a sender makes
constexpr uint32_t kMaxMetadata = 4096;
constexpr uint32_t kMaxFiles = 1000000;
constexpr uint32_t kMaxNameBytes = 1024;

enum RecordType : uint8_t {
    Ready = 1,     // engine -> peer: u8 engine direction (1 sends, 2 receives)
    Begin = 2,     // sender -> receiver: u32 file count, u64 total bytes, u32 block size
    File = 3,      // sender -> receiver: u64 size, u16 name length, UTF-8 name
    Data = 4,      // sender -> receiver: 1..block size bytes of the current file
    FileEnd = 5,   // sender -> receiver: u64 bytes, u32 data records
    End = 6,       // sender -> receiver: u32 file count, u64 total bytes
    Done = 7,      // receiver -> sender: u32 file count, u64 total bytes
    Abort = 8,     // either way: u32 reason
};

enum Direction : uint8_t { EngineSends = 1, EngineReceives = 2 };

class Writer {
public:
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) { Put(&v, 2); }
    void U32(uint32_t v) { Put(&v, 4); }
    void U64(uint64_t v) { Put(&v, 8); }
    void Raw(const void* p, size_t n) { Put(p, n); }
    const std::vector<uint8_t>& Bytes() const { return bytes; }

private:
    // The protocol is little-endian, as is every Windows target.
    void Put(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    std::vector<uint8_t> bytes;
};

// Reads fields from a bounded buffer; any read past the end sets failed and yields zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t length) : data(data), length(length) {}
    uint8_t U8() { uint8_t v = 0; Get(&v, 1); return v; }
    uint16_t U16() { uint16_t v = 0; Get(&v, 2); return v; }
    uint32_t U32() { uint32_t v = 0; Get(&v, 4); return v; }
    uint64_t U64() { uint64_t v = 0; Get(&v, 8); return v; }
    std::string Text(size_t n)
    {
        if (failed || n > length - offset) {
            failed = true;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(data + offset), n);
        offset += n;
        return s;
    }
    bool Ok() const { return !failed; }
    bool AtEnd() const { return !failed && offset == length; }

private:
    void Get(void* out, size_t n)
    {
        if (failed || n > length - offset) {
            failed = true;
            return;
        }
        memcpy(out, data + offset, n);
        offset += n;
    }
    const uint8_t* data;
    size_t length;
    size_t offset = 0;
    bool failed = false;
};

} // namespace TransferModule::Wire
