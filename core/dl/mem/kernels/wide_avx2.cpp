// The AVX2 build of the kernels' line loops; this file alone is compiled
// for AVX2, and it runs only where the processor has it (ActiveWideOps).
#include <immintrin.h>

#include "wide_ops_impl.h"

namespace {

struct Avx2 {
    using Type = __m256i;
    static constexpr size_t kLanes = 8;
    // Dereferencing a __m256i pointer requires 32-byte alignment, which the 64-byte start of every
    // range provides; volatile keeps repeated reads from being merged.
    static Type Load(const uint32_t* p) { return *reinterpret_cast<const volatile __m256i*>(p); }
    static void Store(uint32_t* p, Type v) { *reinterpret_cast<volatile __m256i*>(p) = v; }
    static Type Splat(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    static Type Or(Type a, Type b) { return _mm256_or_si256(a, b); }
    static Type Xor(Type a, Type b) { return _mm256_xor_si256(a, b); }
    static Type Not(Type a) { return _mm256_xor_si256(a, _mm256_set1_epi32(-1)); }
    static Type Add(Type a, Type b) { return _mm256_add_epi32(a, b); }
    static Type LaneBytes() { return _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28); }
    static bool Any(Type a) { return !_mm256_testz_si256(a, a); }
    static unsigned Differing(Type a, Type b) {
        // Equal lanes compare to all ones and movemask gathers their sign bits, so the inverse
        // marks the differing ones: lanes 0 and 3 differing give 0xF6, then 0x09. The mask drops
        // the upper 24 bits, which Pick would take for lanes.
        return ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b)))) & 0xFFu;
    }
    static uint32_t Total(Type a) {
        // Folds the upper four lanes onto the lower four; sums wrap modulo 2^32.
        const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), half);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
};

}  // namespace

namespace memk {
const WideOps kAvx2Ops = WideLoops<Avx2>::Ops("avx2");
}  // namespace memk
