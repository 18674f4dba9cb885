#pragma once
// A drag that transits from one instance to the other: the source peer drags files onto the
// PC (its instance runs the OLE drag out, over the peer-to-peer bus) and the user carries the
// drag on, over the other instance's drop window, to the other peer. The two instances only
// relay; the peers move the files between themselves.
#include "Options.h"
#include "PeerLink.h"

namespace Emu {

// Returns the number of failures seen.
int PlayTransit(const Options& options, PeerLink& source, PeerLink& target);

} // namespace Emu
