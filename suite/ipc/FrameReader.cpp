#include "FrameReader.h"

namespace {

// The pipe as a byte source for one call of Next: the abort events live as long as that call.
class PipeSource : public IpcWire::ByteSource {
public:
    PipeSource(HANDLE pipe, HANDLE ioEvent, std::initializer_list<HANDLE> aborts)
        : pipe(pipe), ioEvent(ioEvent), aborts(aborts)
    {
    }

    Read ReadSome(void* buffer, size_t capacity, size_t& got) override
    {
        switch (PipeIo::ReadSome(pipe, ioEvent, buffer, capacity, aborts, got)) {
        case PipeIo::IoResult::Ok: return Read::Ok;
        case PipeIo::IoResult::Aborted: return Read::Aborted;
        default: return Read::Closed;
        }
    }

private:
    HANDLE pipe;
    HANDLE ioEvent;
    std::initializer_list<HANDLE> aborts;
};

} // namespace

FrameReader::Result FrameReader::Next(IpcWire::Header& header, std::vector<char>& body, IpcWire::Defect& defect,
                                      std::initializer_list<HANDLE> aborts)
{
    PipeSource source(pipe, ioEvent, aborts);
    return parser.Next(source, header, body, defect);
}
