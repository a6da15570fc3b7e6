// How a memory test calls a block kernel: the driver's trap capture, the
// services whose heartbeat switch acts on the launched test, the pattern
// generator of the test object, and one dispatch over the kernels that is a
// template over the cell policy. Production runs use the line loops of the
// processor's best build; a test can install another KernelRunner on the
// launched test.
#pragma once
#include <cstdint>
#include <mutex>

#include "block_kernels.h"
#include "cell_access.h"
#include "kernel_context.h"
#include "mem_driver.h"
#include "mem_test_base.h"
#include "platform/hardware.h"

enum class PatternKernel : uint8_t { Address, March, Noise, RandAddr, RandData, Rwc, Walk, Drain, Stress };

// The memory driver's arm and read-capture commands; a closed driver arms
// nothing and answers 0.
class DriverTrapCapture final : public memk::TrapCapture {
public:
    DriverTrapCapture(plat::Handle driver, bool nt) : driver_(driver), nt_(nt) {}
    void Arm() override {
        if (driver_ != plat::kInvalidHandle) DriverCommand(driver_, MEMDRV_ARM_CAPTURE, nt_);
    }
    uint32_t ReadCaptured() override {
        return driver_ != plat::kInvalidHandle ? DriverCommandValue(driver_, MEMDRV_READ_CAPTURE, 0, nt_) : 0;
    }

private:
    plat::Handle driver_;
    bool nt_;
};

// The standard services with the heartbeat switch of the launched test
// (whose thread data block the front end watches), under the lock that the
// workers of a launch share for it.
class MemoryKernelServices final : public memk::StandardKernelServices {
public:
    MemoryKernelServices(DiagnosticTest* launched, std::recursive_mutex* lock) : launched_(launched), lock_(lock) {}
    void DisableHeartbeat() override {
        std::lock_guard<std::recursive_mutex> guard(*lock_);
        if (launched_) launched_->DisableHeartbeat();
    }
    void EnableHeartbeat() override {
        std::lock_guard<std::recursive_mutex> guard(*lock_);
        if (launched_) launched_->EnableHeartbeat();
    }

private:
    DiagnosticTest* launched_;
    std::recursive_mutex* lock_;
};

// The test object's pattern generator as the random kernels draw from it.
class TestPatternSource {
public:
    explicit TestPatternSource(MemoryDiagnosticTest& test) : test_(test) {}
    void Seed(uint16_t seed) {
        test_.SeedRandom(seed);
        k_ = test_.Random().indexK;
        j_ = test_.Random().indexJ;
    }
    uint32_t Next() { return test_.NextRandom(&k_, &j_); }

private:
    MemoryDiagnosticTest& test_;
    int32_t k_ = 0;
    int32_t j_ = 0;
};

// One kernel call of a run loop.
struct KernelCall {
    PatternKernel kernel = PatternKernel::Address;
    memk::KernelContext* ctx = nullptr;
    TestPatternSource* source = nullptr;
    uint32_t start = 0;           // physical start as the kernel sees it (low 32 bits)
    uint32_t* block = nullptr;
    uint32_t size = 0;
    uint32_t* failAddress = nullptr;
    uint16_t* errorCode = nullptr;
    uint32_t extra = 0;  // the seed (random kernels) or the pattern (W/R/C)
};

template <class Cells>
int DispatchKernel(const KernelCall& c, Cells cells) {
    memk::KernelContext& ctx = *c.ctx;
    const uint32_t* start = &c.start;
    const auto seed = static_cast<uint16_t>(c.extra & 0xFFFF);
    switch (c.kernel) {
    case PatternKernel::Address:
        return memk::DoAddressTest(ctx, start, c.block, c.size, c.failAddress, c.errorCode, cells);
    case PatternKernel::March:
        return memk::DoMarchTest(ctx, start, c.block, c.size, c.failAddress, c.errorCode, cells);
    case PatternKernel::Noise:
        return memk::DoNoiseTest(ctx, start, c.block, c.size, c.failAddress, c.errorCode, cells);
    case PatternKernel::RandAddr:
        return memk::DoRandAddrTest(ctx, *c.source, start, c.block, c.size, c.failAddress, c.errorCode, seed, cells);
    case PatternKernel::RandData:
        return memk::DoRandDatPatTest(ctx, *c.source, start, c.block, c.size, c.failAddress, c.errorCode, seed,
                                      cells);
    case PatternKernel::Stress:
        return memk::DoStressTest(ctx, *c.source, start, c.block, c.size, c.failAddress, c.errorCode, seed, cells);
    case PatternKernel::Rwc:
        return memk::DoRWCTest(ctx, start, c.block, c.size, c.failAddress, c.errorCode, c.extra, cells);
    case PatternKernel::Walk:
        return memk::DoWalkTest(ctx, start, c.block, c.size, c.failAddress, c.errorCode, cells);
    case PatternKernel::Drain:
        return memk::DoDrainTest(ctx, start, c.block, c.size, c.failAddress, c.errorCode, cells);
    }
    return 0;
}

// Runs the kernels of a launch; the launched test holds one (the production
// one unless a test installed its own). A sub-block of a simulated machine
// whose cells have injected faults is reached through the machine, cell by
// cell, so that the faults show; all other memory directly.
class KernelRunner {
public:
    virtual ~KernelRunner() = default;
    virtual int Run(const KernelCall& call) {
        if (plat::machine().mem_faulty(call.start, call.size)) return DispatchKernel(call, memk::MachineCells{});
        return DispatchKernel(call, memk::WideCells{});
    }
};
