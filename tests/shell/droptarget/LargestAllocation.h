#pragma once
// The largest single allocation the test program makes while watching, so a test can show
// that a text was measured and refused without being copied. It replaces the global
// operator new in a file of its own, where the compiler cannot inline it into the tests.
#include <cstddef>

namespace LargestAllocation {

// Forgets the largest so far and starts watching.
void Start();
void Stop();
size_t Largest();

} // namespace LargestAllocation
