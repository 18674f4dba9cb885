#pragma once
// Reads frames from a pipe: the portable frame parser of core/ over the pipe's overlapped
// reads, which also watch the abort events given to each call.
#include "IpcWire.h"
#include "PipeIo.h"
#include "core/IpcFrameParser.h"

#include <initializer_list>
#include <vector>

class FrameReader {
public:
    using Result = IpcWire::FrameParser::Result;

    FrameReader(HANDLE pipe, HANDLE ioEvent) : pipe(pipe), ioEvent(ioEvent) {}

    // May throw std::bad_alloc for the body.
    Result Next(IpcWire::Header& header, std::vector<char>& body, IpcWire::Defect& defect,
                std::initializer_list<HANDLE> aborts);

private:
    HANDLE pipe;
    HANDLE ioEvent;
    IpcWire::FrameParser parser;
};
