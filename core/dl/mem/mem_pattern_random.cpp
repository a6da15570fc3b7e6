/*
 * Sets the lagged state to the fixed seed table rotated by the seed, first by whole words and then
 * by single bits. Equal seeds give equal sequences.
 */
#include "mem_pattern_random.h"

#include <cstring>


void SeedPatternRandom(PatternRandom& g, int32_t seed) {
    std::memcpy(g.state, kRandomSeedTable, sizeof g.state);
    std::memcpy(g.work, kRandomSeedTable, sizeof g.work);
    g.indexK = 23;
    g.indexJ = 54;
    uint32_t p = static_cast<uint32_t>(seed) & 0xFFFF;
    while (p >= kRandomBits) p -= kRandomBits;
    // The state already holds the unrotated table, so seeds 0 and 1760 end here.
    if (p == 0) return;
    // Seed 1793 reduces to 33: one whole word here, one single-bit step below.
    if (p >= 32) {
        const uint32_t words = p / 32;
        for (int i = 0; i < kRandomWords; ++i) g.work[(i + words) % kRandomWords] = kRandomSeedTable[i];
    }
    for (uint32_t step = 0; step < p % 32; ++step) {
        // Bit 0 of each word moves into bit 31 of the next; the last word's
        // bit 0 wraps round to word 0.
        uint32_t carry = g.work[kRandomWords - 1] & 1;
        for (int i = 0; i < kRandomWords; ++i) {
            const uint32_t out = g.work[i] & 1;
            g.work[i] = (g.work[i] >> 1) | (carry << 31);
            carry = out;
        }
    }
    std::memcpy(g.state, g.work, sizeof g.state);
}
