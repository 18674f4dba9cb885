#pragma once
// Meeting the module instance of one kind: its start message, then the key-mouse channel
// open with fresh session secrets (sent once, never printed).
#include <winsock2.h>

#include "PeerLink.h"
#include "SecureChannel.h"

namespace Emu {

// A fresh session key and random vectors (hex), as a channel open carries them.
TransferModule::SessionSecrets NewSessionSecrets();

// Waits for the controller's start message. A host that started before this emulator
// registered sent it to nobody: then the emulator says so and asks the host directly with
// the channel open, which a started controller acknowledges. True once the channel-open
// acknowledgement has arrived. hostRunning: the host is known to run already (a long run of
// emulators against one host); ask with the channel open at once. networkType 1 opens the
// channel for the peer-to-peer bus (LINKBUS), 0 for sockets.
bool MeetController(PeerLink& link, DWORD timeoutMs, TransferModule::SessionSecrets& secrets,
                    bool hostRunning = false, int networkType = 0);

} // namespace Emu
