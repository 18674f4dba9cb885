#pragma once
// The receiving side's decisions over a file set, record by record:
//   Begin, (File, Data..., FileEnd) for each announced file, End; then the receiver answers Done.
// Every count, size and name the sender gives is checked here before the receiver acts on
// it: a name becomes a file only as a safe leaf name, a file's data never exceeds its
// declared size, the sizes add up to what Begin announced, and each file and the set end
// with matching counts. The engine applies the decisions to real files; the native fuzz
// build drives the same rules over a memory stream.
#include "core/TransferRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TransferModule::Wire {

// A record as the file part of the protocol sees it: an Abort becomes ErrPeerAborted (or
// ErrRoleMismatch, the one reason worth passing on) and a large non-data record a framing
// error. 0 for any other record.
uint32_t CheckIncoming(const Record& record);

class ReceiveRules {
public:
    // Each returns 0 or the error that ends the transfer (ErrProtocol, ErrUnsafeName,
    // ErrSizeMismatch).
    uint32_t OnBegin(const Record& record);
    // The next file's header; its name is a safe leaf name and its size fits the total.
    uint32_t OnFile(const Record& record, std::u16string* name, uint64_t* size);
    // A record inside the current file: Data (checked before it is written, then counted)
    // or its FileEnd, which sets *fileComplete.
    uint32_t OnFileRecord(const Record& record, bool* fileComplete);
    uint32_t OnEnd(const Record& record);

    bool MoreFiles() const { return filesStarted < count; }
    uint32_t FileCount() const { return count; }
    uint64_t TotalBytes() const { return total; }
    uint32_t BlockSize() const { return blockSize; }
    // The receiver's Done after End.
    std::vector<uint8_t> DonePayload() const;

private:
    uint32_t count = 0;
    uint64_t total = 0;
    uint32_t blockSize = 0;
    uint32_t filesStarted = 0;
    uint64_t announced = 0;
    uint64_t fileSize = 0;
    uint64_t fileGot = 0;
    uint32_t fileRecords = 0;
};

} // namespace TransferModule::Wire
