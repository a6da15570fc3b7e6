// The line loops of wide_ops.h over a vector type, included by each build
// (wide_sse2.cpp, wide_avx2.cpp), which instantiates WideLoops with a type
// that has `Type`, the lane count `kLanes` and these operations:
//   static Vec Load(const uint32_t* p), void Store(uint32_t* p, Vec v),
//   Vec Splat(uint32_t), Vec Or(Vec, Vec), Vec Xor(Vec, Vec), Vec Not(Vec),
//   Vec Add(Vec, Vec), Vec LaneBytes() (0, 4, 8, ...), bool Any(Vec),
//   unsigned Differing(Vec a, Vec b) (a bit per lane that differs),
//   uint32_t Total(Vec) (the sum of the lanes).
// Loads and stores are volatile, so each is one real access in the order
// written. Everything here has internal linkage: each build's code stays
// its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "wide_ops.h"

namespace {

template <class V>
struct WideLoops {
    static constexpr size_t kPerLine = memk::kLineCells / V::kLanes;  // vectors per line

    // The lowest or the highest cell of a line whose lanes differ.
    static uint32_t* Pick(uint32_t* line, const unsigned* masks, bool highest) {
        if (!highest) {
            for (size_t v = 0; v < kPerLine; ++v)
                if (masks[v]) return line + v * V::kLanes + __builtin_ctz(masks[v]);
        } else {
            for (size_t v = kPerLine; v-- > 0;)
                if (masks[v]) return line + v * V::kLanes + (31 - __builtin_clz(masks[v]));
        }
        return nullptr;
    }

    // The miss of a line whose reads differ from what they should be.
    static memk::WideMiss Miss(uint32_t* line, const typename V::Type* read, const typename V::Type* want,
                               bool highest) {
        unsigned masks[kPerLine];
        alignas(64) uint32_t got[memk::kLineCells], wanted[memk::kLineCells];
        for (size_t v = 0; v < kPerLine; ++v) {
            masks[v] = V::Differing(read[v], want[v]);
            V::Store(got + v * V::kLanes, read[v]);
            V::Store(wanted + v * V::kLanes, want[v]);
        }
        uint32_t* bad = Pick(line, masks, highest);
        return {bad, wanted[bad - line], got[bad - line]};
    }

    // Reads a line and compares it with the pattern's line.
    static memk::WideMiss CheckLine(uint32_t* line, const uint32_t* pattern) {
        typename V::Type read[kPerLine], want[kPerLine];
        typename V::Type diff = V::Splat(0);
        for (size_t v = 0; v < kPerLine; ++v) {
            read[v] = V::Load(line + v * V::kLanes);
            want[v] = V::Load(pattern + v * V::kLanes);
            diff = V::Or(diff, V::Xor(read[v], want[v]));
        }
        if (!V::Any(diff)) return {nullptr, 0, 0};
        return Miss(line, read, want, false);
    }

    static void Fill(uint32_t* first, size_t cells, const uint32_t* pattern, size_t period) {
        for (size_t i = 0; i < cells; i += memk::kLineCells)
            for (size_t v = 0; v < kPerLine; ++v)
                V::Store(first + i + v * V::kLanes, V::Load(pattern + i % period + v * V::kLanes));
    }

    static memk::WideMiss WriteCheck(uint32_t* first, size_t cells, const uint32_t* pattern, size_t period) {
        for (size_t i = 0; i < cells; i += memk::kLineCells) {
            const uint32_t* p = pattern + i % period;
            for (size_t v = 0; v < kPerLine; ++v) V::Store(first + i + v * V::kLanes, V::Load(p + v * V::kLanes));
            const memk::WideMiss miss = CheckLine(first + i, p);
            if (miss.cell) return miss;
        }
        return {nullptr, 0, 0};
    }

    static memk::WideMiss Check(uint32_t* first, size_t cells, const uint32_t* pattern, size_t period) {
        for (size_t i = 0; i < cells; i += memk::kLineCells) {
            const memk::WideMiss miss = CheckLine(first + i, pattern + i % period);
            if (miss.cell) return miss;
        }
        return {nullptr, 0, 0};
    }

    static memk::WideMiss March(uint32_t* first, size_t cells, const memk::MarchStep* steps, size_t count,
                                bool down) {
        for (size_t n = 0; n < cells; n += memk::kLineCells) {
            uint32_t* line = down ? first + cells - memk::kLineCells - n : first + n;
            for (size_t s = 0; s < count; ++s) {
                const typename V::Type value = V::Splat(steps[s].value);
                if (steps[s].write) {
                    for (size_t v = 0; v < kPerLine; ++v) V::Store(line + v * V::kLanes, value);
                    continue;
                }
                typename V::Type read[kPerLine], want[kPerLine];
                typename V::Type diff = V::Splat(0);
                for (size_t v = 0; v < kPerLine; ++v) {
                    read[v] = V::Load(line + v * V::kLanes);
                    want[v] = value;
                    diff = V::Or(diff, V::Xor(read[v], value));
                }
                if (V::Any(diff)) return Miss(line, read, want, down);
            }
        }
        return {nullptr, 0, 0};
    }

    // The complement of each cell's own address, the cell's noise pattern.
    static typename V::Type NoisePattern(const uint32_t* cell) {
        const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell));
        return V::Not(V::Add(V::Splat(address), V::LaneBytes()));
    }

    // Round r of a line pair: lo cell lo + j is round r + j, hi cell hi + j
    // is round r + (15 - j).
    static size_t FirstRound(size_t r, const unsigned* lo, const unsigned* hi) {
        size_t best = memk::kLineCells;
        for (size_t v = 0; v < kPerLine; ++v) {
            for (unsigned m = lo[v]; m; m &= m - 1) {
                const size_t j = v * V::kLanes + __builtin_ctz(m);
                if (j < best) best = j;
            }
            for (unsigned m = hi[v]; m; m &= m - 1) {
                const size_t j = memk::kLineCells - 1 - (v * V::kLanes + __builtin_ctz(m));
                if (j < best) best = j;
            }
        }
        return r + best;
    }

    static size_t Pairs(uint32_t* first, size_t cells, memk::PairPhase phase) {
        const size_t rounds = cells / 2;
        for (size_t r = 0; r < rounds; r += memk::kLineCells) {
            uint32_t* lo = first + r;
            uint32_t* hi = first + cells - r - memk::kLineCells;
            typename V::Type patLo[kPerLine], patHi[kPerLine];
            const bool noise = phase == memk::PairPhase::WriteNoise || phase == memk::PairPhase::CheckNoise;
            for (size_t v = 0; v < kPerLine; ++v) {
                patLo[v] = noise ? NoisePattern(lo + v * V::kLanes) : V::Splat(0);
                patHi[v] = noise ? NoisePattern(hi + v * V::kLanes) : V::Splat(0);
            }
            if (phase == memk::PairPhase::ClearZero) {
                for (size_t v = kPerLine; v-- > 0;) V::Store(hi + v * V::kLanes, patHi[v]);
                for (size_t v = 0; v < kPerLine; ++v) V::Store(lo + v * V::kLanes, patLo[v]);
                continue;
            }
            if (phase == memk::PairPhase::WriteNoise) {
                for (size_t v = 0; v < kPerLine; ++v) V::Store(lo + v * V::kLanes, patLo[v]);
                for (size_t v = kPerLine; v-- > 0;) V::Store(hi + v * V::kLanes, patHi[v]);
            }
            typename V::Type readLo[kPerLine], readHi[kPerLine];
            typename V::Type diff = V::Splat(0);
            for (size_t v = 0; v < kPerLine; ++v) {
                readLo[v] = V::Load(lo + v * V::kLanes);
                diff = V::Or(diff, V::Xor(readLo[v], patLo[v]));
            }
            for (size_t v = kPerLine; v-- > 0;) {
                readHi[v] = V::Load(hi + v * V::kLanes);
                diff = V::Or(diff, V::Xor(readHi[v], patHi[v]));
            }
            if (!V::Any(diff)) continue;
            unsigned mLo[kPerLine], mHi[kPerLine];
            for (size_t v = 0; v < kPerLine; ++v) {
                mLo[v] = V::Differing(readLo[v], patLo[v]);
                mHi[v] = V::Differing(readHi[v], patHi[v]);
            }
            return FirstRound(r, mLo, mHi);
        }
        return rounds;
    }

    static memk::WideMiss Complement(uint32_t* first, size_t cells) {
        for (size_t i = 0; i < cells; i += memk::kLineCells) {
            uint32_t* line = first + i;
            typename V::Type want[kPerLine];
            for (size_t v = 0; v < kPerLine; ++v) {
                want[v] = V::Not(V::Load(line + v * V::kLanes));
                V::Store(line + v * V::kLanes, want[v]);
            }
            typename V::Type read[kPerLine];
            typename V::Type diff = V::Splat(0);
            for (size_t v = 0; v < kPerLine; ++v) {
                read[v] = V::Load(line + v * V::kLanes);
                diff = V::Or(diff, V::Xor(read[v], want[v]));
            }
            if (V::Any(diff)) return Miss(line, read, want, false);
        }
        return {nullptr, 0, 0};
    }

    static uint32_t Sum(const uint32_t* first, size_t cells) {
        typename V::Type total = V::Splat(0);
        for (size_t i = 0; i < cells; i += V::kLanes) total = V::Add(total, V::Load(first + i));
        return V::Total(total);
    }

    static constexpr memk::WideOps Ops(const char* name) {
        return memk::WideOps{name, Fill, WriteCheck, Check, March, Pairs, Complement, Sum};
    }
};

}  // namespace
