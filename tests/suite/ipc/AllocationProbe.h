#pragma once
// Watches and fails the test program's own allocations (it replaces the global operator
// new): records the largest allocation made by other threads than the arming one, and
// fails every allocation of one exact size made by them.
#include <cstddef>

namespace AllocationProbe {

// Starts watching; `failSize` 0 fails nothing.
void Arm(size_t failSize = 0);
void Disarm();
// The largest allocation since Arm by another thread.
size_t Largest();
// How many allocations were failed since Arm.
size_t Failed();

} // namespace AllocationProbe
