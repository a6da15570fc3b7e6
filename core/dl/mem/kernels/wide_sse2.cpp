// The SSE2 build of the kernels' line loops (every x86-64 processor has it).
#include <emmintrin.h>

#include "wide_ops_impl.h"

namespace {

// Supplies the 128-bit operations from which WideLoops builds the "sse2" kernel table, four 32-bit
// cells at a time. Load and Store go through volatile pointers, so the accesses are kept, and need
// 16-byte aligned addresses.
struct Sse2 {
    using Type = __m128i;
    static constexpr size_t kLanes = 4;
    static Type Load(const uint32_t* p) { return *reinterpret_cast<const volatile __m128i*>(p); }
    static void Store(uint32_t* p, Type v) { *reinterpret_cast<volatile __m128i*>(p) = v; }
    static Type Splat(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
    static Type Or(Type a, Type b) { return _mm_or_si128(a, b); }
    static Type Xor(Type a, Type b) { return _mm_xor_si128(a, b); }
    static Type Not(Type a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
    static Type Add(Type a, Type b) { return _mm_add_epi32(a, b); }
    static Type LaneBytes() { return _mm_setr_epi32(0, 4, 8, 12); }
    static bool Any(Type a) { return _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) != 0xFFFF; }
    static unsigned Differing(Type a, Type b) {
        // Bit i is set when lane i differs: if only lane 2 differs, the equality mask is 1011
        // binary and the result 0100.
        return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)))) & 0xFu;
    }
    static uint32_t Total(Type a) {
        alignas(16) uint32_t lanes[kLanes];
        // The aligned store needs the alignas(16) on the array.
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), a);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
};

}  // namespace

namespace memk {
const WideOps kSse2Ops = WideLoops<Sse2>::Ops("sse2");
}  // namespace memk
