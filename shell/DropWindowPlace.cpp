/*
 * Computes the drop window's shown and parked rectangles, either from given bounds or from the
 * current system metrics.
 */
#include "shell/DropWindowPlace.h"

RECT ShownDropRect(const RECT& primary)
{
    // Example: a 1920x1080 primary monitor gives {1820, 980, 1920, 1080}.
    return RECT{primary.right - kDropWindowSquare, primary.bottom - kDropWindowSquare, primary.right, primary.bottom};
}

RECT ParkedDropRect(const RECT& virtualScreen)
{
    // One pixel square just past the far corner: outside the bounding box of all monitors.
    return RECT{virtualScreen.right, virtualScreen.bottom, virtualScreen.right + 1, virtualScreen.bottom + 1};
}

RECT ShownDropRectNow()
{
    // The primary monitor starts at (0, 0), so its width and height alone make its rectangle.
    return ShownDropRect(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
}

RECT ParkedDropRectNow()
{
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    // Example: with left -1920 and width 3840, the right edge is 1920, so the parked square spans
    // x 1920 to 1921.
    return ParkedDropRect(
        RECT{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)});
}
