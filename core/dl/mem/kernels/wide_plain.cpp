// The plain build of the kernels' cell loops: one volatile 32-bit access per
// cell, cell by cell, each cell's steps in the kernel's order before the
// next cell's.
#include <atomic>

#include "wide_ops.h"

namespace memk {
namespace {

// Fills, checks, marches over and sums a range of 32-bit cells, and holds the process-wide choice
// of which kernel table runs. The checking loops stop at the first mismatch and return the cell,
// the wanted and the read value; a null cell means that none was found. Patterns repeat by index
// modulo the period, so the period must not be zero. kPlainOps bundles the loops, and
// ActiveWideOps hands it out only after SetActiveWideOps has chosen it.
uint32_t Get(const uint32_t* cell) { return *static_cast<const volatile uint32_t*>(cell); }
void Put(uint32_t* cell, uint32_t value) { *static_cast<volatile uint32_t*>(cell) = value; }
// The value is the complement of the low 32 bits of the cell's own address, so neighbouring cells
// differ: a cell at 0x1000 gets 0xFFFFEFFF.
uint32_t Noise(const uint32_t* cell) { return ~static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell)); }

void Fill(uint32_t* first, size_t cells, const uint32_t* pattern, size_t period) {
    for (size_t i = 0; i < cells; ++i) Put(first + i, pattern[i % period]);
}

WideMiss WriteCheck(uint32_t* first, size_t cells, const uint32_t* pattern, size_t period) {
    for (size_t i = 0; i < cells; ++i) {
        const uint32_t want = pattern[i % period];
        Put(first + i, want);
        const uint32_t read = Get(first + i);
        if (read != want) return {first + i, want, read};
    }
    return {nullptr, 0, 0};
}

WideMiss Check(uint32_t* first, size_t cells, const uint32_t* pattern, size_t period) {
    for (size_t i = 0; i < cells; ++i) {
        const uint32_t read = Get(first + i);
        if (read != pattern[i % period]) return {first + i, pattern[i % period], read};
    }
    return {nullptr, 0, 0};
}

WideMiss March(uint32_t* first, size_t cells, const MarchStep* steps, size_t count, bool down) {
    for (size_t n = 0; n < cells; ++n) {
        // With four cells, down visits 3, 2, 1, 0; the steps within a cell keep their order either
        // way.
        uint32_t* cell = down ? first + cells - 1 - n : first + n;
        for (size_t s = 0; s < count; ++s) {
            if (steps[s].write) {
                Put(cell, steps[s].value);
                continue;
            }
            const uint32_t read = Get(cell);
            if (read != steps[s].value) return {cell, steps[s].value, read};
        }
    }
    return {nullptr, 0, 0};
}

size_t Pairs(uint32_t* first, size_t cells, PairPhase phase) {
    // An odd count leaves the middle cell untouched: five cells make two pairs, and cell 2 is
    // neither written nor read.
    const size_t rounds = cells / 2;
    for (size_t r = 0; r < rounds; ++r) {
        uint32_t* lo = first + r;
        uint32_t* hi = first + cells - 1 - r;
        const bool noise = phase == PairPhase::WriteNoise || phase == PairPhase::CheckNoise;
        const uint32_t wantLo = noise ? Noise(lo) : 0, wantHi = noise ? Noise(hi) : 0;
        if (phase == PairPhase::ClearZero) {
            Put(hi, 0);
            Put(lo, 0);
            continue;
        }
        if (phase == PairPhase::WriteNoise) {
            Put(lo, wantLo);
            Put(hi, wantHi);
        }
        const uint32_t readLo = Get(lo);
        const uint32_t readHi = Get(hi);
        // The result is the index of the failing pair; a result equal to rounds means that every
        // pair passed.
        if (readLo != wantLo || readHi != wantHi) return r;
    }
    return rounds;
}

WideMiss Complement(uint32_t* first, size_t cells) {
    for (size_t i = 0; i < cells; ++i) {
        const uint32_t want = ~Get(first + i);
        Put(first + i, want);
        const uint32_t read = Get(first + i);
        if (read != want) return {first + i, want, read};
    }
    return {nullptr, 0, 0};
}

uint32_t Sum(const uint32_t* first, size_t cells) {
    uint32_t sum = 0;
    // The sum wraps modulo 2^32.
    for (size_t i = 0; i < cells; ++i) sum += Get(first + i);
    return sum;
}

std::atomic<const WideOps*> g_chosen{nullptr};

}  // namespace

const WideOps kPlainOps{"plain", Fill, WriteCheck, Check, March, Pairs, Complement, Sum};

size_t AvailableWideOps(const WideOps** out, size_t room) {
    const WideOps* all[] = {&kPlainOps, &kSse2Ops, __builtin_cpu_supports("avx2") ? &kAvx2Ops : nullptr};
    size_t n = 0;
    for (const WideOps* ops : all)
        if (ops && n < room) out[n++] = ops;
    return n;
}

const WideOps& ActiveWideOps() {
    // The acquire load pairs with the release store in SetActiveWideOps. Storing null brings back
    // the choice by processor.
    if (const WideOps* chosen = g_chosen.load(std::memory_order_acquire)) return *chosen;
    return __builtin_cpu_supports("avx2") ? kAvx2Ops : kSse2Ops;
}

void SetActiveWideOps(const WideOps* ops) { g_chosen.store(ops, std::memory_order_release); }

}  // namespace memk
