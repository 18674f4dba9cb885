#pragma once
// Reads frames from a byte source through a buffer, so a run of small frames costs one read
// rather than two per frame. A body's storage grows as its bytes arrive (at most doubling
// what has arrived), never to the length the header declares before the bytes are there:
// a header alone cannot make the reader allocate 8 MiB. Large bodies are read straight
// into their own storage. One reader per source, on one thread.
#include "core/IpcFrame.h"

#include <cstddef>
#include <vector>

namespace IpcWire {

// Where the bytes come from: a pipe in the module, memory in tests and the fuzz build.
class ByteSource {
public:
    enum class Read {
        Ok,      // at least one byte arrived
        Closed,  // the other end closed or the read failed
        Aborted, // the reader was asked to stop
    };
    virtual ~ByteSource() = default;
    // One read of whatever is available, at most `capacity` bytes; `got` receives the count.
    virtual Read ReadSome(void* buffer, size_t capacity, size_t& got) = 0;
};

class FrameParser {
public:
    enum class Result {
        Frame,   // header and body are filled
        Closed,  // the other end closed between frames
        Cut,     // the other end closed inside a frame
        Bad,     // the header is malformed (see `defect`); nothing more is read
        Aborted, // the source was asked to stop
    };

    static constexpr size_t kBufferSize = 64 * 1024;

    FrameParser() : buffer(kBufferSize) {}

    // May throw std::bad_alloc for the body.
    Result Next(ByteSource& source, Header& header, std::vector<char>& body, Defect& defect);

private:
    Result ReadBody(ByteSource& source, size_t length, std::vector<char>& body);

    std::vector<char> buffer;
    size_t head = 0;
    size_t tail = 0;
};

} // namespace IpcWire
