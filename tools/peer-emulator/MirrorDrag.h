#pragma once
// A drag started in the suite's mirror window: the user drags files of the peer the window
// shows (the owner) onto the other peer's screen (the target). The target instance sends
// the drag for the mirror window without opening a local file, reading and releasing the
// button through its host; the suite then moves the files from the owner to the target.
#include "MirrorSuite.h"
#include "Options.h"
#include "PeerLink.h"

namespace Emu {

// Returns the number of failures seen.
int PlayDragFromMirror(const Options& options, MirrorSuite& mirror, PeerLink& target, PeerLink& owner);

} // namespace Emu
