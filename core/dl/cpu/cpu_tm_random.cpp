/*
 * Fills a generator's state by rotating a fixed table by the seed, steps it by adding two of its
 * words, and joins two steps into the bits of a double.
 */
#include "cpu_tm_random.h"

#include <cstring>

namespace {

constexpr uint32_t kTableBits = c_Random::kWords * 32;

}  // namespace

void c_Random::Seed(uint32_t seed) {
    j_ = 23;
    k_ = 54;
    const uint32_t s = seed % kTableBits;
    const uint32_t w = s / 32, b = s % 32;
    uint32_t copy[kWords];
    for (uint32_t i = 0; i < kWords; ++i) copy[(i + w) % kWords] = kRandomSeedTable[i];
    // A rotation by whole words ends here, since the path below would shift a 32-bit value by 32,
    // which is undefined. Seed 33 goes on with w = 1 and b = 1.
    if (b == 0) {
        std::memcpy(state_, copy, sizeof state_);
        return;
    }
    state_[0] = copy[0] >> b | copy[kWords - 1] << (32 - b);
    for (int i = 1; i < kWords; ++i) state_[i] = copy[i] >> b | copy[i - 1] << (32 - b);
}

uint32_t c_Random::Next() {
    const uint32_t v = state_[j_] + state_[k_];
    state_[k_] = v;
    if (--j_ == 0) j_ = kWords - 1;
    if (--k_ == 0) k_ = kWords - 1;
    return v;
}

double c_DoubleRandom::NextDouble() {
    const uint64_t low = random_.Next();
    const uint64_t high = random_.Next();
    const uint64_t bits = high << 32 | low;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
