// The pattern random generator: an additive lagged-Fibonacci generator
// (lags 24 and 55) whose state is the seed table rotated, as one string of
// 1,760 bits, by the seed modulo 1,760.
#pragma once
#include <cstdint>

#include "random_seed_table.h"

inline constexpr int kRandomWords = kRandomSeedWords;
inline constexpr uint32_t kRandomBits = kRandomWords * 32;


struct PatternRandom {
    int32_t indexK = 0;
    int32_t indexJ = 0;
    uint32_t work[kRandomWords] = {};
    uint32_t state[kRandomWords] = {};
};

// Resets the generator to the state of the seed (0..65535).
void SeedPatternRandom(PatternRandom& g, int32_t seed);

// The next value; the two indexes are the generator's own (kept apart so
// that the kernels can hold them in registers).
inline uint32_t NextPatternRandom(uint32_t* state, int32_t* k, int32_t* j) {
    const uint32_t r = state[*k] + state[*j];
    state[*j] = r;
    *k = *k == 0 ? kRandomWords - 1 : *k - 1;
    *j = *j == 0 ? kRandomWords - 1 : *j - 1;
    return r;
}
