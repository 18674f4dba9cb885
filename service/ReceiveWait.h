#pragma once
// The wait of a drop that receives the peer's files into the cache before it completes.
// It runs on the UI thread inside the drag loop (QueryContinueDrag), so it pumps sent
// messages and COM calls, and it ends on the files, the peer's cancel, Esc, teardown, the
// host's end, silence and a peer that keeps the rate under the floor.
#include <cstdint>

class DragDropService;

namespace ReceiveWait {

// True when every file arrived; false when the drop is to be cancelled.
bool WaitForPeerFiles(DragDropService& service, bool mirrorDrop);

uint32_t RelaySilenceLimitMs();

} // namespace ReceiveWait
