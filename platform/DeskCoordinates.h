#pragma once
// Absolute mouse input (MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK) names a point of the
// virtual desk in 0..65535 on each axis, 65535 being its last pixel. Unlike a relative move,
// pointer speed and acceleration cannot change where it lands.
#include <windows.h>

#include <algorithm>

namespace DeskCoordinates {

// The normalised value of `pixel` on an axis of the virtual desk that starts at `origin`
// and is `extent` pixels long; a pixel off the desk is taken to its nearest edge. Rounded
// up, so that the system's mapping back (which truncates) lands on the same pixel.
inline DWORD Normalised(int pixel, int origin, int extent)
{
    if (extent <= 1) {
        return 0;
    }
    const long long offset = std::clamp<long long>(static_cast<long long>(pixel) - origin, 0, extent - 1);
    return static_cast<DWORD>((offset * 65535 + (extent - 2)) / (extent - 1));
}

} // namespace DeskCoordinates
