// The lagged-Fibonacci generator of the processor module's tests, and its
// double-precision variant that makes any IEEE bit pattern.
#pragma once
#include <cstdint>

#include "random_seed_table.h"

class c_Random {
public:
    explicit c_Random(uint32_t seed) { Seed(seed); }
    // The 1,760-bit seed table rotated right by seed mod 1,760 bits.
    void Seed(uint32_t seed);
    uint32_t Next();

    static constexpr int kWords = kRandomSeedWords;
    const uint32_t* State() const { return state_; }

private:
    uint32_t state_[kWords];
    uint32_t j_ = 23, k_ = 54;
};

class c_DoubleRandom {
public:
    explicit c_DoubleRandom(uint32_t seed) : random_(seed) {}
    // The first number gives the low, the second the high 32 bits.
    double NextDouble();

private:
    c_Random random_;
};
