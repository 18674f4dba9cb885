#include "FrameReader.h"

#include <algorithm>
#include <cstring>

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
    body.resize(header.bodyLength);
    size_t have = std::min<size_t>(tail - head, header.bodyLength);
    if (have != 0) {
        std::memcpy(body.data(), buffer.data() + head, have);
        head += have;
    }
    if (have < header.bodyLength) {
        PipeIo::IoResult r =
            PipeIo::ReadExact(pipe, ioEvent, body.data() + have, header.bodyLength - have, aborts);
        if (r == PipeIo::IoResult::Aborted) {
            return Result::Aborted;
        }
        if (r != PipeIo::IoResult::Ok) {
            return Result::Cut;
        }
    }
    return Result::Frame;
}
