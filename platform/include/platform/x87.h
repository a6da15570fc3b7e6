// The x87 floating-point unit, used for real: one arithmetic operation on two
// doubles with the precision control at 53 bits, every exception masked and
// rounding to nearest (control word 027Fh, as a new Windows thread starts),
// the caller's control word restored after. The unit's own rules hold: the
// result is rounded to 53 bits in the extended exponent range and again when
// it is stored as a double (subnormal results), a NaN operand gives that NaN
// made quiet (of two, the one with the larger significand), an invalid
// operation gives the default NaN FFF8000000000000h.
#pragma once
#include <cstdint>

namespace plat {

enum class FpuOp : uint8_t { Add, Subtract, Multiply, Divide };

inline double x87_arith(FpuOp op, double x, double y) {
#if defined(__x86_64__) || defined(__i386__)
    double r;
    uint16_t saved;
    const uint16_t pc53 = 0x027F;
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    __asm__ volatile("fldcw %0" : : "m"(pc53));
    // After both loads ST(0) is y and ST(1) is x; the reversed forms keep x
    // as the first operand.
    switch (op) {
    case FpuOp::Add:
        __asm__ volatile("fldl %1\n\tfldl %2\n\tfaddp\n\tfstpl %0" : "=m"(r) : "m"(x), "m"(y) : "st", "st(1)");
        break;
    case FpuOp::Subtract:
        __asm__ volatile("fldl %1\n\tfldl %2\n\tfsubrp\n\tfstpl %0" : "=m"(r) : "m"(x), "m"(y) : "st", "st(1)");
        break;
    case FpuOp::Multiply:
        __asm__ volatile("fldl %1\n\tfldl %2\n\tfmulp\n\tfstpl %0" : "=m"(r) : "m"(x), "m"(y) : "st", "st(1)");
        break;
    case FpuOp::Divide:
        __asm__ volatile("fldl %1\n\tfldl %2\n\tfdivrp\n\tfstpl %0" : "=m"(r) : "m"(x), "m"(y) : "st", "st(1)");
        break;
    }
    // Flags raised here must not fault under a caller's unmasked control word.
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(saved));
    return r;
#else
#error "the x87 unit is needed"
#endif
}

}  // namespace plat
