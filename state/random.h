// The one pseudo-random generator of the program. It is never seeded, so every run draws the
// same sequence: a 32-bit linear congruential generator (multiplier 134775813, increment 1,
// state starting at 0), the upper bits scaled to the range.
#pragma once

#include <cstdint>

// A value in 0 .. n-1 (0 when n is 0).
uint32_t Random(uint32_t n);

// Back to the load-time state of the generator; for tests only.
void ResetRandom();
