// IPC frames as the hub and the client read them: the input is the byte stream, served in
// reads of varying size (chosen by the first bytes), with an optional abort. Every frame
// handed back must be exactly the bytes that arrived, every refusal must name the header's
// real defect, and a declared length alone must not make the body's storage grow.
#include "core/IpcFrameParser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

class MemorySource : public IpcWire::ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size, uint32_t seed, size_t abortAt)
        : data(data), size(size), state(seed | 1), abortAt(abortAt)
    {
    }

    Read ReadSome(void* buffer, size_t capacity, size_t& got) override
    {
        got = 0;
        Require(capacity > 0);
        if (served >= abortAt) return Read::Aborted;
        if (served == size) return Read::Closed;
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Mostly small reads, now and then whatever fits.
        size_t n = (state & 7) == 0 ? capacity : 1 + state % 97;
        n = std::min({n, capacity, size - served, abortAt - served});
        std::memcpy(buffer, data + served, n);
        served += n;
        got = n;
        return Read::Ok;
    }

    size_t Served() const { return served; }

private:
    const uint8_t* data;
    size_t size;
    uint32_t state;
    size_t abortAt;
    size_t served = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    const uint32_t seed = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    const uint16_t abortCode = static_cast<uint16_t>(data[4] | (data[5] << 8));
    data += 6;
    size -= 6;
    // Abort somewhere in one input of eight, else never.
    const size_t abortAt = (abortCode & 7) == 0 ? (abortCode >> 3) % (size + 1) : SIZE_MAX;

    MemorySource source(data, size, seed, abortAt);
    IpcWire::FrameParser parser;
    size_t at = 0; // where the next frame starts in the stream
    for (;;) {
        IpcWire::Header h;
        std::vector<char> body;
        IpcWire::Defect defect = IpcWire::Defect::Magic;
        const IpcWire::FrameParser::Result r = parser.Next(source, h, body, defect);
        Require(source.Served() <= size);
        if (r == IpcWire::FrameParser::Result::Frame) {
            Require(defect == IpcWire::Defect::None && IpcWire::Check(h) == IpcWire::Defect::None);
            Require(at + IpcWire::kHeaderSize + h.bodyLength <= size);
            unsigned char encoded[IpcWire::kHeaderSize];
            IpcWire::EncodeHeader(h, encoded);
            Require(std::memcmp(encoded, data + at, IpcWire::kHeaderSize) == 0);
            Require(body.size() == h.bodyLength);
            Require(body.empty() || std::memcmp(body.data(), data + at + IpcWire::kHeaderSize, body.size()) == 0);
            const std::vector<char> again = IpcWire::Encode(h, body.data(), body.size());
            Require(std::memcmp(again.data(), data + at, again.size()) == 0);
            at += IpcWire::kHeaderSize + h.bodyLength;
            continue;
        }
        // Storage follows what arrived, never the declared length alone.
        Require(body.capacity() <= 2 * std::max(body.size(), IpcWire::FrameParser::kBufferSize));
        switch (r) {
        case IpcWire::FrameParser::Result::Closed:
            Require(at == size && abortAt > size);
            break;
        case IpcWire::FrameParser::Result::Cut:
            Require(abortAt > size && source.Served() == size);
            if (size - at >= IpcWire::kHeaderSize) {
                const IpcWire::Header declared = IpcWire::DecodeHeader(data + at);
                Require(IpcWire::Check(declared) == IpcWire::Defect::None);
                Require(size - at < IpcWire::kHeaderSize + declared.bodyLength);
                Require(body.size() == size - at - IpcWire::kHeaderSize);
            }
            break;
        case IpcWire::FrameParser::Result::Bad:
            Require(size - at >= IpcWire::kHeaderSize);
            Require(defect != IpcWire::Defect::None && defect == IpcWire::Check(IpcWire::DecodeHeader(data + at)));
            Require(IpcWire::DefectText(defect) != nullptr);
            break;
        case IpcWire::FrameParser::Result::Aborted:
            Require(source.Served() == abortAt);
            break;
        default:
            Require(false);
        }
        break;
    }
    return 0;
}
