#pragma once
// Two peers on one PC: the emulated tablet and phone, both hosts and the suite's mirror
// window, against a tablet and a phone instance of the module running at once.
#include "Options.h"

namespace Emu {

// Returns the number of failures seen.
int PlayTwoPeers(const Options& options);

} // namespace Emu
