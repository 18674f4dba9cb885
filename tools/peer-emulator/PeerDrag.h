#pragma once
// Steps of a peer's drag onto the PC that the two-peer scenarios share: the drag comes and
// the instance presses the button on its window, then the list start with its shadow; and
// the instance's drop window once it is shown.
#include "PeerFiles.h"
#include "PeerLink.h"

#include <windows.h>

#include <string>
#include <vector>

namespace Emu {

bool ButtonHeld();

// Plays the two steps; the Base64 first name goes to *firstName. False with *failure set
// when the instance did not press the button.
bool StartPeerDragOntoPc(PeerLink& source, int32_t hash, const std::vector<PeerFile>& files, std::string* firstName,
                         std::string* failure);

// The instance's drop window of this kind if it is shown with a size, else null.
HWND ShownDropWindow(bool pad);

} // namespace Emu
