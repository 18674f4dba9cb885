#pragma once
// The peer's side of a drag from the peer onto the PC: announces the drag (its hash), starts
// it with the files' list start or the text and a shadow image, answers the PC's release
// result with the list end and sends the files through the transfer protocol. Variants
// play a foreign hash, a total no disk can hold, hostile names, a cancel during the
// transfer and a peer that goes silent.
#include "Options.h"
#include "PeerLink.h"
#include "SecureChannel.h"

namespace Emu {

// Returns the number of failures seen.
int PlayPeerToPc(const Options& options, PeerLink& link, const TransferModule::SessionSecrets& secrets);

} // namespace Emu
