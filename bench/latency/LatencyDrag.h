#pragma once
// One PC-to-peer file drag onto the tablet host's drop window, with the moments the latency
// benchmark measures: the one taken here just before the pointer enters the drop window,
// and those the peer emulator stamps (--stamps) on the same performance counter.
#include <windows.h>

#include <cstdint>
#include <string>

#include "HostLog.h"
#include "OleDragThread.h"

namespace Latency {

// Moments of one drag in microseconds; 0 when not seen.
struct DragTimes {
    int64_t enter = 0;         // just before the move that puts the pointer in the drop window
    int64_t moduleEnter = 0;   // the module's DragEnter reads the dragged files (host log)
    int64_t answered = 0;      // the drop target's first answer taking the drag reaches the source
    int64_t listStart = 0;     // the first file notification at the peer
    int64_t release = 0;       // the peer's release with check goes out
    int64_t moduleRelease = 0; // the module takes the release (host log)
    int64_t sourceDrop = 0;    // the drag source decides to drop (the module let the button go)
    bool dropByMessage = false; // ... because its drag loop got the button-up message
    int64_t endpointOpen = 0;  // the module's engine listens for the peer (host log)
    int64_t names = 0;         // the first file notification after the release
    int64_t listEnd = 0;       // the last file notification before the peer connects
    int64_t connect = 0;       // the peer starts to connect to the engine
    int64_t authenticated = 0; // the engine's handshake is done
    int64_t firstBytes = 0;    // the first part of the file is at the peer
};

class LatencyDrag {
public:
    // root: a scratch folder; fileSize: the size of the one file dragged.
    bool Prepare(const std::wstring& root, size_t fileSize);
    // Plays one drag; false with a reason when it did not go as the scenario demands.
    bool Play(DragTimes& times, std::string& why);

private:
    Soak::OleDragThread dragThread;
    HostLog hostLog;
    std::wstring receiveDir;
    std::wstring sourceFile;
};

// Reads the module's moments of one drag from its log.
void ReadHostMoments(const HostLog& log, DragTimes& times);
// Reads the emulator's stamps into times (all but enter).
void ReadStamps(const std::string& output, DragTimes& times);

} // namespace Latency
