/*
 * An additive generator over a table of words. Seed rotates the fixed table into the state and
 * resets both indexes; Next adds two words, keeps the sum and steps down. NextDouble joins two
 * draws as raw bits, so it can yield NaN or infinity.
 */
#include "tm_cmn/tm_random.h"

#include <cstring>

namespace {

constexpr uint32_t kSeedTable[c_Random::kWords] = {
    0x99353733, 0x01303454, 0x0F056788, 0x25CCE7A1, 0x335612BA, 0x29051643, 0x74048753, 0x61760547,
    0x89365876, 0x48967407, 0x112564E9, 0x36D730C6, 0x52B958A2, 0x0A41D10B, 0x13487393, 0x2D9287F9,
    0x14075C95, 0x43A6504A, 0x9982C57B, 0x86FF7455, 0x64584786, 0x54305283, 0x58904647, 0x72945614,
    0x90751493, 0x56149085, 0x7657F689, 0x53765845, 0x66234982, 0x43765934, 0x583F6095, 0x4A975B47,
    0x564C875E, 0x94407E45, 0x64298F54, 0x17569E12, 0x5A4C5645, 0x8A52E480, 0x4648C356, 0x3986B747,
    0x1476235E, 0x45CF5943, 0x07021975, 0x56438571, 0x05647587, 0x14D76B1C, 0x7C8B3644, 0x0454F396,
    0x2B3584A5, 0x983B26C0, 0x45ED7D54, 0x67D536D8, 0x4980A443, 0x6B70F077, 0x4E567568,
};
constexpr uint32_t kTableBits = c_Random::kWords * 32;

}  // namespace

void c_Random::Seed(uint32_t seed) {
    j_ = 23;
    k_ = 54;
    // Seeds that differ by a multiple of kTableBits give the same state.
    const uint32_t s = seed % kTableBits;
    const uint32_t w = s / 32, b = s % 32;
    uint32_t copy[kWords];
    for (uint32_t i = 0; i < kWords; ++i) copy[(i + w) % kWords] = kSeedTable[i];
    // Handled apart because a shift by 32 is undefined.
    if (b == 0) {
        std::memcpy(state_, copy, sizeof state_);
        return;
    }
    // Seed 33 moves the words up by one and then shifts the row right one bit, each word's lowest
    // bit entering the next word's top.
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
