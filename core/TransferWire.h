#pragma once
// Record types, error codes and little-endian field helpers of the transfer protocol
// (docs/transfer-protocol.md). Portable: the engine and the native fuzz build share it.
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace TransferModule {

// Codes below 0x20000000 are Win32/WinSock system errors passed through unchanged
// (for example ERROR_DISK_FULL, ERROR_FILE_NOT_FOUND, WSAEADDRINUSE); the protocol's own
// failures carry the customer bit (0x20000000).
enum TransferError : uint32_t {
    TransferOk = 0,
    ErrNoPeer = 0x20000001,          // no peer authenticated in time
    ErrAuthFailed = 0x20000002,      // challenge/response failed (either side)
    ErrBadRecord = 0x20000003,       // a record did not authenticate
    ErrProtocol = 0x20000004,        // framing or record order broken
    ErrUnsafeName = 0x20000005,      // the peer offered a name that is not a safe leaf name
    ErrSizeMismatch = 0x20000006,    // declared sizes or counts do not add up
    ErrPeerAborted = 0x20000007,     // the peer stopped the transfer (its reason is logged)
    ErrDisconnected = 0x20000008,    // the connection ended early
    ErrTimeout = 0x20000009,         // the peer went silent
    ErrCancelled = 0x2000000A,       // cancelled locally (never reported as an event)
    ErrBadCommand = 0x2000000B,      // open without files/folder, bad arguments
    ErrNoSessionKey = 0x2000000C,    // no session key to authenticate with
    ErrRoleMismatch = 0x2000000D,    // both sides want to send, or both to receive
    ErrSourceChanged = 0x2000000E,   // a file being sent changed size or ended early
    ErrPeerSpoke = 0x2000000F,       // internal: a sender's write stopped because the receiver sent a record
};

} // namespace TransferModule

namespace TransferModule::Wire {

constexpr uint32_t kMagic = 0x54465851;  // "QXFT" little-endian
constexpr uint16_t kVersion = 1;
constexpr uint32_t kMaxBlock = 1048576;
constexpr uint32_t kRecordChunk = 1048576;  // largest data record a sender makes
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
