#pragma once
// Reads frames from a pipe through a buffer, so a run of small frames costs one read
// rather than two per frame. A body's storage grows as its bytes arrive (at most doubling
// what has arrived), never to the length the header declares before the bytes are there:
// a header alone cannot make the reader allocate 8 MiB. Large bodies are read straight
// into their own storage.
#include "IpcWire.h"
#include "PipeIo.h"

#include <initializer_list>
#include <vector>

class FrameReader {
public:
    enum class Result {
        Frame,   // header and body are filled
        Closed,  // the other end closed between frames
        Cut,     // the other end closed inside a frame
        Bad,     // the header is malformed (see `defect`); nothing more is read
        Aborted, // an abort event fired
    };

    FrameReader(HANDLE pipe, HANDLE ioEvent) : pipe(pipe), ioEvent(ioEvent), buffer(kBufferSize) {}

    // May throw std::bad_alloc for the body.
    Result Next(IpcWire::Header& header, std::vector<char>& body, IpcWire::Defect& defect,
                std::initializer_list<HANDLE> aborts);

private:
    static constexpr size_t kBufferSize = 64 * 1024;

    Result ReadBody(size_t length, std::vector<char>& body, std::initializer_list<HANDLE> aborts);

    HANDLE pipe;
    HANDLE ioEvent;
    std::vector<char> buffer;
    size_t head = 0;
    size_t tail = 0;
};
