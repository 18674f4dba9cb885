#pragma once
// Waiting for the one authenticated peer of a transfer. Several handshakes run at once (a
// bounded number), each on its own thread and under one deadline for the whole handshake,
// while the listener keeps accepting; the first connection that proves the session key wins
// and every other one is closed. A silent, slow or failing connection therefore costs the
// real peer nothing but a slot for a few seconds, and never ends the transfer.
#include "SecureChannel.h"
#include "Transport.h"

#include <cstdint>
#include <memory>

namespace TransferModule {

struct PeerWaitLimits {
    uint32_t totalMs;         // no peer in by then: the transfer fails
    uint32_t handshakeMs;     // one connection's whole handshake
    uint32_t firstMessageMs;  // one connection's first message
    uint32_t maxHandshakes;   // at once
};

// Returns the authenticated channel, bound to cancel, with Ready (carrying direction) sent.
// On failure *error is ErrCancelled, ErrAuthFailed (no peer in time, and some connection
// failed the proof), ErrNoPeer (no peer in time otherwise) or the listener's system error.
std::unique_ptr<SecureChannel> AwaitPeer(Listener& listener, const SessionSecrets& secrets, uint8_t direction,
                                         const CancelSignal& cancel, const PeerWaitLimits& limits, uint32_t* error);

} // namespace TransferModule
