// What a sender seals, a receiver opens unchanged and in order: the input is cut into
// records (a type byte, a length byte scaled up, the payload), sealed one after another into
// one stream, and read back. Any record out of its place does not open.
#include "TransferFuzzSupport.h"

#include <utility>

using namespace TransferModule;
using TransferFuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TransferFuzz::RecordStream stream;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t type = data[at];
        size_t length = static_cast<size_t>(data[at + 1]) * 7;
        at += 2;
        if (length > size - at) length = size - at;
        Require(stream.Add(type, data + at, static_cast<uint32_t>(length)));
        sent.emplace_back(type, std::vector<uint8_t>(data + at, data + at + length));
        at += length;
    }
    std::vector<uint8_t>& bytes = stream.Bytes();
    {
        TransferFuzz::MemorySource source(bytes.data(), bytes.size());
        // One reader for every input, as a connection's is for every record: its buffers are
    // made once, so the inputs measure parsing rather than the allocator.
    static Wire::RecordReader& reader = *[] {
        auto* r = new Wire::RecordReader;
        r->Reserve();
        return r;
    }();
    reader.Restart();
        for (const auto& [type, payload] : sent) {
            Wire::Record record;
            Require(reader.Next(source, stream.Key(), &record) == 0);
            Require(record.type == type && record.length == payload.size());
            Require(payload.empty() || memcmp(record.payload, payload.data(), payload.size()) == 0);
        }
        Wire::Record record;
        Require(reader.Next(source, stream.Key(), &record) == ErrDisconnected);
    }
    // The same stream without its first record: the next one is out of order and must not open.
    if (sent.size() >= 2) {
        const size_t first = Wire::kRecordHeaderSize + 1 + sent[0].second.size() + Wire::kTagSize;
        TransferFuzz::MemorySource source(bytes.data() + first, bytes.size() - first);
        Wire::RecordReader reader;
        Wire::Record record;
        Require(reader.Next(source, stream.Key(), &record) == ErrBadRecord);
    }
    return 0;
}
