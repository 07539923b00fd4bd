/*
 * Random steps the shared state and maps it to 0..n-1 by its upper bits; ResetRandom zeroes it.
 */
#include "state/random.h"

#include "state/defin_zeq.h"

namespace {
uint32_t RandSeed = 0;
const TStateReset Reset{ResetRandom};
}

uint32_t Random(uint32_t n)
{
    RandSeed = RandSeed * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(RandSeed) * n) >> 32);
}

void ResetRandom()
{
    RandSeed = 0;
}
