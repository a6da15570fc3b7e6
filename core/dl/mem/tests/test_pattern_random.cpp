// The pattern random generator against its worked values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mem_pattern_random.h"

namespace {

// Takes the generator by reference, so every draw advances the caller's state and indexes; a
// second call continues the sequence until the generator is reseeded.
std::vector<uint32_t> draw(PatternRandom& g, int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(NextPatternRandom(g.state, &g.indexK, &g.indexJ));
    return out;
}

PatternRandom seeded(int32_t seed) {
    PatternRandom g;
    SeedPatternRandom(g, seed);
    return g;
}

TEST(PatternRandom, SeedZeroDrawsTheWorkedValues) {
    PatternRandom g = seeded(0);
    EXPECT_EQ(g.indexK, 23);
    EXPECT_EQ(g.indexJ, 54);
    EXPECT_EQ(draw(g, 5), (std::vector<uint32_t>{0xC0EACB7C, 0xC40136BE, 0x9DB0F6C6, 0xCC2D7E5E, 0xCCECF1A9}));
}

// The table is 55 words of 32 bits, 1760 bits in all, so these seeds rotate it by whole turns;
// 63360 is 36 turns.
TEST(PatternRandom, MultiplesOf1760GiveTheTableItself) {
    for (int32_t seed : {0, 1760, 3520, 63360}) {
        PatternRandom g = seeded(seed);
        // Compared before any draw, because drawing overwrites state words.
        EXPECT_EQ(std::memcmp(g.state, kRandomSeedTable, sizeof g.state), 0) << seed;
        EXPECT_EQ(draw(g, 3)[0], 0xC0EACB7Cu) << seed;
    }
}

TEST(PatternRandom, SeedOneShiftsTheBitStringByOne) {
    PatternRandom g = seeded(1);
    // Table word 0 is 0x99353733: shifted right by one it gives 0x4C9A9B99, and its low bit 1
    // becomes the top bit of the next word, 0x80981A2A.
    EXPECT_EQ(g.state[0], 0x4C9A9B99u);
    EXPECT_EQ(g.state[1], 0x80981A2Au);
    EXPECT_EQ(draw(g, 2), (std::vector<uint32_t>{0x607565BE, 0x62009B5E}));
}

TEST(PatternRandom, WholeWordRotations) {
    PatternRandom g32 = seeded(32);
    EXPECT_EQ(g32.state[0], 0x4E567568u);
    EXPECT_EQ(g32.state[1], 0x99353733u);
    PatternRandom g1728 = seeded(1728);  // 54 words: word 1 of the table comes first
    EXPECT_EQ(g1728.state[0], kRandomSeedTable[1]);
    EXPECT_EQ(g1728.state[54], kRandomSeedTable[0]);
    // Seed 33 is seed 1 rotated by one word.
    PatternRandom g1 = seeded(1), g33 = seeded(33);
    // The modulo carries word 54 round to word 0.
    for (int i = 0; i < kRandomWords; ++i) EXPECT_EQ(g33.state[(i + 1) % kRandomWords], g1.state[i]) << i;
}

TEST(PatternRandom, IndexesComeRoundAndReseedingRestarts) {
    PatternRandom g = seeded(12345);
    const std::vector<uint32_t> first = draw(g, 55);
    EXPECT_EQ(g.indexK, 23);
    EXPECT_EQ(g.indexJ, 54);
    // After 55 draws the indexes are back at their start but the words have changed, so seeding
    // must rebuild the words too.
    SeedPatternRandom(g, 12345);
    EXPECT_EQ(draw(g, 55), first);
    // From the 56th value on each value is the sum of those 24 and 55 back.
    std::vector<uint32_t> all = first;
    SeedPatternRandom(g, 12345);
    all = draw(g, 200);
    // Starts at 55 so that n - 55 cannot wrap below zero; the uint32_t sum drops its carry.
    for (size_t n = 55; n < all.size(); ++n) EXPECT_EQ(all[n], all[n - 24] + all[n - 55]) << n;
}

}  // namespace
