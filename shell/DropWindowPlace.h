#pragma once
// Where the drop window stands. Shown: the primary monitor's bottom-right corner, where the
// pointer crosses to the peer. Parked: beyond the bottom-right of the virtual screen, so that
// it lies on no monitor whatever the layout (a monitor right of or below the primary one
// included) and never catches a drag.
#include <windows.h>

constexpr int kDropWindowSquare = 100;

// `primary` is the primary monitor, from (0, 0) to its width and height.
RECT ShownDropRect(const RECT& primary);
// `virtualScreen` is the bounding box of every monitor (SM_X/YVIRTUALSCREEN, SM_CX/CYVIRTUALSCREEN).
RECT ParkedDropRect(const RECT& virtualScreen);

// The two from the system's metrics.
RECT ShownDropRectNow();
RECT ParkedDropRectNow();
