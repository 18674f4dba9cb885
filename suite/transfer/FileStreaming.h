#pragma once
// The file part of the protocol, shared by the engine and the peer: a sender streams a set
// of files as Begin, (File, Data..., FileEnd)..., End and waits for Done; a receiver checks
// every name, size and count, writes through PartFile and answers Done.
#include "SecureChannel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TransferModule {

class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    virtual void OnProgress(int64_t total, int64_t done) = 0;
    virtual void OnFileArrived(const std::wstring& path) = 0;
    // Called when the receiver has checked the announcement, before data flows.
    virtual void OnBegin(uint32_t /*fileCount*/, int64_t /*totalBytes*/) {}
};

struct OutgoingFile {
    std::wstring path;  // read from here
    std::wstring name;  // announced under this name (normally the path's leaf)
};

// Rate limit for progress: about every 1 % or 100 ms. The final 100 % comes only from
// Complete, exactly once.
class ProgressMeter {
public:
    explicit ProgressMeter(TransferObserver& observer) : observer(observer) {}
    void Start(int64_t total);
    void Advance(int64_t bytes);
    void Complete();

private:
    TransferObserver& observer;
    int64_t total = 0;
    int64_t done = 0;
    int64_t lastReported = -1;
    uint64_t lastTick = 0;
    bool completed = false;
};

// Whether a failure is told to the other side with Abort: not when the channel is gone, the
// other side already spoke, or the transfer was cancelled here.
bool TellsPeer(uint32_t error);

// Both return 0 or the error. On a local failure the other side is told with Abort.
uint32_t SendFileSet(SecureChannel& channel, const std::vector<OutgoingFile>& files, uint32_t blockSize,
                     TransferObserver& observer);
uint32_t ReceiveFileSet(SecureChannel& channel, const std::wstring& folder, TransferObserver& observer);

} // namespace TransferModule
