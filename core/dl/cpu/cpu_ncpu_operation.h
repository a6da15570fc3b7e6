// The numeric coprocessor test's operations: 1,000 results of one
// arithmetic operation on a reproducible sequence of random doubles, summed
// word by word into a checksum that must equal the value stored for the
// seed. Predetermined uses fixed operands, among them the pair whose
// division goes wrong on units with a flawed division table.
#pragma once
#include <cstdint>

#include "cpu_tm_random.h"
#include "cpu_tm_result.h"
#include "platform/x87.h"

inline constexpr int kNcpuSeeds = 1700;
inline constexpr int kNcpuMaxSeed = kNcpuSeeds - 1;
inline constexpr int kNcpuResults = 1000;
inline constexpr uint32_t kNcpuPredeterminedChecksum = 0x7FF00000;

// The stored checksums of the four random operations, by seed: what Gather
// computes on a correct unit (generated at build time), writable at run
// time by the gather mode.
extern uint32_t g_NcpuChecksums[4][kNcpuSeeds];
// The results of the last run (every run shares them).
extern double g_NcpuResults[kNcpuResults];

class c_NcpuOperation {
public:
    virtual ~c_NcpuOperation() = default;
    // The header line, then "Seed     CheckSum Value" and one line per seed.
    virtual void WriteEmpiricalData(c_LogFile& log);
    virtual uint32_t GetExpectedChecksum(uint16_t seed) const = 0;
    virtual void SetExpectedChecksum(uint16_t seed, uint32_t value) = 0;
    virtual double Compute(c_DoubleRandom& random) = 0;

    // True when the seed's checksum matches.
    bool Run(uint16_t seed);
    void FillResults(c_DoubleRandom& random);
    uint32_t Checksum() const;
    // Replaces the stored checksum of every seed by the one computed here.
    void Gather();

protected:
    virtual const char* Header() const = 0;
};

// x (op) y of two successive random doubles, on the machine's numeric unit.
class c_NcpuBinaryOperation : public c_NcpuOperation {
public:
    explicit c_NcpuBinaryOperation(plat::FpuOp op) : op_(op) {}
    uint32_t GetExpectedChecksum(uint16_t seed) const override;
    void SetExpectedChecksum(uint16_t seed, uint32_t value) override;
    double Compute(c_DoubleRandom& random) override;

protected:
    const char* Header() const override;

private:
    plat::FpuOp op_;
};

class c_NcpuAddOperation : public c_NcpuBinaryOperation {
public:
    c_NcpuAddOperation() : c_NcpuBinaryOperation(plat::FpuOp::Add) {}
};
class c_NcpuSubtractOperation : public c_NcpuBinaryOperation {
public:
    c_NcpuSubtractOperation() : c_NcpuBinaryOperation(plat::FpuOp::Subtract) {}
};
class c_NcpuMultiplyOperation : public c_NcpuBinaryOperation {
public:
    c_NcpuMultiplyOperation() : c_NcpuBinaryOperation(plat::FpuOp::Multiply) {}
};
class c_NcpuDivideOperation : public c_NcpuBinaryOperation {
public:
    c_NcpuDivideOperation() : c_NcpuBinaryOperation(plat::FpuOp::Divide) {}
};

// 1/0, then x - (x/y)*y for x = 4195835 and y = 3145727, then zeros; every
// 1,000 calls from the start.
class c_NcpuPredeterminedOperation : public c_NcpuOperation {
public:
    uint32_t GetExpectedChecksum(uint16_t) const override { return expected_; }
    void SetExpectedChecksum(uint16_t, uint32_t value) override { expected_ = value; }
    double Compute(c_DoubleRandom& random) override;

protected:
    const char* Header() const override { return "Predetermined Operation: Emperical Data"; }

private:
    static uint32_t expected_;
    uint32_t calls_ = 0;
};
