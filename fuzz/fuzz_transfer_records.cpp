// The record layer as a receiver meets it: any byte stream, read record by record until
// the first error. Every record handed back lies inside the bounds its header allowed,
// and the counter advances once per record.
#include "TransferFuzzSupport.h"
#include "core/ReceiveRules.h"

using namespace TransferModule;
using TransferFuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TransferFuzz::TransparentKey key;
    TransferFuzz::MemorySource source(data, size);
    // One reader for every input, as a connection's is for every record: its buffers are
    // made once, so the inputs measure parsing rather than the allocator.
    static Wire::RecordReader& reader = *[] {
        auto* r = new Wire::RecordReader;
        r->Reserve();
        return r;
    }();
    reader.Restart();
    size_t consumed = 0;
    for (uint64_t n = 0;; ++n) {
        Wire::Record record;
        const uint32_t result = reader.Next(source, key, &record);
        if (result != 0) {
            Require(result == ErrDisconnected || result == ErrProtocol || result == ErrBadRecord);
            Require(reader.Counter() == n);
            break;
        }
        Require(reader.Counter() == n + 1);
        Require(record.length <= Wire::kMaxBlock);
        consumed += Wire::kRecordHeaderSize + 1 + record.length + Wire::kTagSize;
        Require(consumed <= size);
        // The payload is the record's own bytes, right after its type byte.
        Require(record.length == 0 ||
                memcmp(record.payload, data + consumed - Wire::kTagSize - record.length, record.length) == 0);
        const uint32_t verdict = Wire::CheckIncoming(record);
        Require(verdict == 0 || verdict == ErrProtocol || verdict == ErrPeerAborted || verdict == ErrRoleMismatch);
        Require(verdict != 0 || record.type == Wire::Data || record.length <= Wire::kMaxMetadata);
    }
    return 0;
}
