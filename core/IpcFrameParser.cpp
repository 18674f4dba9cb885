#include "core/IpcFrameParser.h"

#include <algorithm>
#include <cstring>

namespace IpcWire {
namespace {

// Makes room for `needed` bytes in `body`, doubling its storage at most and never past
// the frame's `length`.
void Reserve(std::vector<char>& body, size_t needed, size_t length)
{
    if (body.capacity() < needed) {
        body.reserve(std::min(length, std::max(needed, body.capacity() * 2)));
    }
}

FrameParser::Result Failed(ByteSource::Read r)
{
    return r == ByteSource::Read::Aborted ? FrameParser::Result::Aborted : FrameParser::Result::Cut;
}

} // namespace

FrameParser::Result FrameParser::Next(ByteSource& source, Header& header, std::vector<char>& body, Defect& defect)
{
    defect = Defect::None;
    while (tail - head < kHeaderSize) {
        if (head != 0) {
            std::memmove(buffer.data(), buffer.data() + head, tail - head);
            tail -= head;
            head = 0;
        }
        size_t got = 0;
        const ByteSource::Read r = source.ReadSome(buffer.data() + tail, buffer.size() - tail, got);
        if (r == ByteSource::Read::Aborted) {
            return Result::Aborted;
        }
        if (r != ByteSource::Read::Ok) {
            return tail == head ? Result::Closed : Result::Cut;
        }
        tail += std::min(got, buffer.size() - tail);
    }
    header = DecodeHeader(reinterpret_cast<const unsigned char*>(buffer.data() + head));
    defect = Check(header);
    if (defect != Defect::None) {
        return Result::Bad;
    }
    head += kHeaderSize;
    return ReadBody(source, header.bodyLength, body);
}

FrameParser::Result FrameParser::ReadBody(ByteSource& source, size_t length, std::vector<char>& body)
{
    body.clear();
    while (body.size() < length) {
        const size_t missing = length - body.size();
        if (head == tail) {
            head = 0;
            tail = 0;
            if (missing >= buffer.size()) {
                // Straight into the body's spare room. The room grows only once it is full,
                // and then by what has arrived (at least a buffer's worth), so it stays within
                // twice what arrived or twice a buffer whatever the reads bring.
                const size_t old = body.size();
                if (body.capacity() == old) {
                    body.reserve(std::min(length, std::max(old + buffer.size(), old * 2)));
                }
                const size_t step = std::min(missing, body.capacity() - old);
                body.resize(old + step);
                size_t got = 0;
                const ByteSource::Read r = source.ReadSome(body.data() + old, step, got);
                body.resize(old + std::min(got, step));
                if (r != ByteSource::Read::Ok) {
                    return Failed(r);
                }
                continue;
            }
            size_t got = 0;
            const ByteSource::Read r = source.ReadSome(buffer.data(), buffer.size(), got);
            if (r != ByteSource::Read::Ok) {
                return Failed(r);
            }
            tail = std::min(got, buffer.size());
        }
        const size_t take = std::min(tail - head, missing);
        Reserve(body, body.size() + take, length);
        body.insert(body.end(), buffer.data() + head, buffer.data() + head + take);
        head += take;
    }
    return Result::Frame;
}

} // namespace IpcWire
