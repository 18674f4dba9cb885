#include "FrameReader.h"

#include <algorithm>
#include <cstring>

namespace {

// Makes room for `needed` bytes in `body`, doubling its storage at most and never past
// the frame's `length`.
void Reserve(std::vector<char>& body, size_t needed, size_t length)
{
    if (body.capacity() < needed) {
        body.reserve(std::min(length, std::max(needed, body.capacity() * 2)));
    }
}

FrameReader::Result Failed(PipeIo::IoResult r)
{
    return r == PipeIo::IoResult::Aborted ? FrameReader::Result::Aborted : FrameReader::Result::Cut;
}

} // namespace

FrameReader::Result FrameReader::Next(IpcWire::Header& header, std::vector<char>& body, IpcWire::Defect& defect,
                                      std::initializer_list<HANDLE> aborts)
{
    defect = IpcWire::Defect::None;
    while (tail - head < IpcWire::kHeaderSize) {
        if (head != 0) {
            std::memmove(buffer.data(), buffer.data() + head, tail - head);
            tail -= head;
            head = 0;
        }
        size_t got = 0;
        PipeIo::IoResult r = PipeIo::ReadSome(pipe, ioEvent, buffer.data() + tail, buffer.size() - tail, aborts, got);
        if (r == PipeIo::IoResult::Aborted) {
            return Result::Aborted;
        }
        if (r != PipeIo::IoResult::Ok) {
            return tail == head ? Result::Closed : Result::Cut;
        }
        tail += got;
    }
    header = IpcWire::DecodeHeader(reinterpret_cast<const unsigned char*>(buffer.data() + head));
    defect = IpcWire::Check(header);
    if (defect != IpcWire::Defect::None) {
        return Result::Bad;
    }
    head += IpcWire::kHeaderSize;
    return ReadBody(header.bodyLength, body, aborts);
}

FrameReader::Result FrameReader::ReadBody(size_t length, std::vector<char>& body, std::initializer_list<HANDLE> aborts)
{
    body.clear();
    while (body.size() < length) {
        const size_t missing = length - body.size();
        if (head == tail) {
            head = 0;
            tail = 0;
            if (missing >= buffer.size()) {
                // Straight into the body, in steps no larger than what has arrived.
                const size_t old = body.size();
                const size_t step = std::min(missing, std::max(buffer.size(), old));
                Reserve(body, old + step, length);
                body.resize(old + step);
                size_t got = 0;
                const PipeIo::IoResult r = PipeIo::ReadSome(pipe, ioEvent, body.data() + old, step, aborts, got);
                body.resize(old + got);
                if (r != PipeIo::IoResult::Ok) {
                    return Failed(r);
                }
                continue;
            }
            size_t got = 0;
            const PipeIo::IoResult r = PipeIo::ReadSome(pipe, ioEvent, buffer.data(), buffer.size(), aborts, got);
            if (r != PipeIo::IoResult::Ok) {
                return Failed(r);
            }
            tail = got;
        }
        const size_t take = std::min(tail - head, missing);
        Reserve(body, body.size() + take, length);
        body.insert(body.end(), buffer.data() + head, buffer.data() + head + take);
        head += take;
    }
    return Result::Frame;
}
