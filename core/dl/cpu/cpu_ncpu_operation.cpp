/*
 * Fills a buffer with 1,000 results of one operation, adds up their 32-bit halves and compares the
 * sum with the checksum stored for the seed. Gather takes the same path as Run but overwrites the
 * stored checksums, so later runs in this process are measured against the new values. The buffer
 * and the checksums are shared by the operation objects, so two runs must not overlap.
 */
#include "cpu_ncpu_operation.h"

#include <cstdio>
#include <cstring>

#include "cpu_ids.h"
#include "platform/hardware.h"

namespace {

constexpr double kFlawDividend = 4195835.0;
constexpr double kFlawDivisor = 3145727.0;

}  // namespace

double g_NcpuResults[kNcpuResults];
uint32_t c_NcpuPredeterminedOperation::expected_ = kNcpuPredeterminedChecksum;

void c_NcpuOperation::WriteEmpiricalData(c_LogFile& log) {
    log.Write(Header(), kCpuMaskAll);
    log.Write("Seed     CheckSum Value", kCpuMaskAll);
    for (int seed = 0; seed < kNcpuSeeds; ++seed) {
        char line[40];
        std::snprintf(line, sizeof line, "%04d     0x%08lX", seed,
                      static_cast<unsigned long>(GetExpectedChecksum(static_cast<uint16_t>(seed))));
        log.Write(line, kCpuMaskAll);
    }
}

bool c_NcpuOperation::Run(uint16_t seed) {
    c_DoubleRandom random(seed);
    FillResults(random);
    return Checksum() == GetExpectedChecksum(seed);
}

void c_NcpuOperation::FillResults(c_DoubleRandom& random) {
    for (int i = 0; i < kNcpuResults; ++i) g_NcpuResults[i] = Compute(random);
}

uint32_t c_NcpuOperation::Checksum() const {
    uint32_t words[2 * kNcpuResults];
    // Copying the bytes views each double as two 32-bit words without breaking the aliasing rules.
    // The unsigned sum simply wraps at 32 bits.
    std::memcpy(words, g_NcpuResults, sizeof words);
    uint32_t sum = 0;
    for (uint32_t w : words) sum += w;
    return sum;
}

void c_NcpuOperation::Gather() {
    for (int seed = 0; seed < kNcpuSeeds; ++seed) {
        c_DoubleRandom random(static_cast<uint32_t>(seed));
        FillResults(random);
        SetExpectedChecksum(static_cast<uint16_t>(seed), Checksum());
    }
}

// A seed beyond the table reads as 0, and SetExpectedChecksum ignores it, so neither leaves the
// array.
uint32_t c_NcpuBinaryOperation::GetExpectedChecksum(uint16_t seed) const {
    return seed < kNcpuSeeds ? g_NcpuChecksums[static_cast<int>(op_)][seed] : 0;
}

void c_NcpuBinaryOperation::SetExpectedChecksum(uint16_t seed, uint32_t value) {
    if (seed < kNcpuSeeds) g_NcpuChecksums[static_cast<int>(op_)][seed] = value;
}

double c_NcpuBinaryOperation::Compute(c_DoubleRandom& random) {
    // Two statements fix the order of the draws. As arguments of one call their order would be
    // unspecified, and subtraction and division would give other checksums.
    const double x = random.NextDouble();
    const double y = random.NextDouble();
    return plat::machine().fpu(op_, x, y);
}

const char* c_NcpuBinaryOperation::Header() const {
    switch (op_) {
    case plat::FpuOp::Add: return "Add Operation: Emperical Data";
    case plat::FpuOp::Subtract: return "Subtract Operation: Emperical Data";
    case plat::FpuOp::Multiply: return "Multiply Operation: Emperical Data";
    default: return "Divide Operation: Emperical Data";
    }
}

double c_NcpuPredeterminedOperation::Compute(c_DoubleRandom&) {
    plat::Machine& unit = plat::machine();
    double result = 0.0;
    // Infinity from 1/0 has the words 0x7FF00000 and 0. With a correct division the second result
    // is 0, so the whole sum is 0x7FF00000, the stored checksum.
    if (calls_ == 0) {
        result = unit.fpu(plat::FpuOp::Divide, 1.0, 0.0);
    } else if (calls_ == 1) {
        const double quotient = unit.fpu(plat::FpuOp::Divide, kFlawDividend, kFlawDivisor);
        result = unit.fpu(plat::FpuOp::Subtract, kFlawDividend, unit.fpu(plat::FpuOp::Multiply, quotient, kFlawDivisor));
    }
    // Wrapping after a full buffer lets Gather reuse one object for each seed, with every fill
    // starting again at 1/0.
    if (++calls_ == static_cast<uint32_t>(kNcpuResults)) calls_ = 0;
    return result;
}
