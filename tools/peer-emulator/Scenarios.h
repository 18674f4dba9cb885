#pragma once
// The scenarios the emulator plays against one module instance. Each returns the number
// of failures it saw and prints what it does.
#include "Options.h"
#include "PeerLink.h"

namespace Emu {

int RunScenario(const Options& options, PeerLink& link);

} // namespace Emu
