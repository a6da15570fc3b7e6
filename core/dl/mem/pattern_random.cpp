/*
 * Sets up a pattern generator from a fixed table and a seed. The table is treated as one long ring
 * of bits, rotated by an amount taken from the seed, first by whole words and then bit by bit. The
 * rotation is done in work and then copied to state, so both end up equal.
 */
#include "pattern_random.h"

#include <cstring>

const uint32_t kPatternSeedTable[kRandomWords] = {
    0x99353733, 0x01303454, 0x0F056788, 0x25CCE7A1, 0x335612BA, 0x29051643, 0x74048753, 0x61760547,
    0x89365876, 0x48967407, 0x112564E9, 0x36D730C6, 0x52B958A2, 0x0A41D10B, 0x13487393, 0x2D9287F9,
    0x14075C95, 0x43A6504A, 0x9982C57B, 0x86FF7455, 0x64584786, 0x54305283, 0x58904647, 0x72945614,
    0x90751493, 0x56149085, 0x7657F689, 0x53765845, 0x66234982, 0x43765934, 0x583F6095, 0x4A975B47,
    0x564C875E, 0x94407E45, 0x64298F54, 0x17569E12, 0x5A4C5645, 0x8A52E480, 0x4648C356, 0x3986B747,
    0x1476235E, 0x45CF5943, 0x07021975, 0x56438571, 0x05647587, 0x14D76B1C, 0x7C8B3644, 0x0454F396,
    0x2B3584A5, 0x983B26C0, 0x45ED7D54, 0x67D536D8, 0x4980A443, 0x6B70F077, 0x4E567568,
};

void SeedPatternRandom(PatternRandom& g, int32_t seed) {
    std::memcpy(g.state, kPatternSeedTable, sizeof g.state);
    std::memcpy(g.work, kPatternSeedTable, sizeof g.work);
    g.indexK = 23;
    g.indexJ = 54;
    // Only the low 16 bits count: seed -1 becomes 65535, and 65536 acts like 0, which leaves the
    // table unrotated.
    uint32_t p = static_cast<uint32_t>(seed) & 0xFFFF;
    while (p >= kRandomBits) p -= kRandomBits;
    if (p == 0) return;
    if (p >= 32) {
        const uint32_t words = p / 32;
        // Reads from the table, not from work, so no word is overwritten before it is moved. For p
        // = 70, word 0 lands in word 2 and 6 single-bit steps remain.
        for (int i = 0; i < kRandomWords; ++i) g.work[(i + words) % kRandomWords] = kPatternSeedTable[i];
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
