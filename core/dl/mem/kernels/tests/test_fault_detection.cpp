// Each kernel must fail, with a compare mismatch at the faulty cell, on every
// class of memory fault its pattern is built to find, and pass on good memory.
#include <algorithm>
#include <thread>

#include "kernel_rig.h"

namespace memk::test {
namespace {

constexpr uint32_t kFaultStart = 0x800000;
constexpr uint32_t kFaultSize = 0x10000;  // 16 pages, 16,384 cells
// Offset 0x2000: the address kernel probes it (with counter 2) and the noise
// pattern of a 64 KB aligned block has bit 13 clear there.
constexpr uint32_t kCell = 0x800;
constexpr uint32_t kAliasPage = 9;     // shows the memory of page 2
constexpr uint32_t kOriginalPage = 2;

enum class Fault { None, StuckAt1, StuckAt0, Coupling, Transient, AliasedPage };

const char* FaultName(Fault f) {
    static const char* names[] = {"None", "StuckAt1", "StuckAt0", "Coupling", "Transient", "AliasedPage"};
    return names[static_cast<int>(f)];
}

struct Case {
    Kernel kernel;
    Fault fault;
    bool buffered;
    uint32_t failOffset;  // byte offset of the reported failing address
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (Kernel k : kAllKernels) cases.push_back({k, Fault::None, false, 0});
    // Every kernel finds a cell whose bit reads 1 where it wrote 0.
    for (Kernel k : kAllKernels) cases.push_back({k, Fault::StuckAt1, false, 0x2000});
    // All but the random address kernel, which writes 0 everywhere first but
    // gives no cell a known 1.
    for (Kernel k : kAllKernels)
        if (k != Kernel::RandAddr) cases.push_back({k, Fault::StuckAt0, false, 0x2000});
    // A later write to the cell above inverts a bit of a cell already written:
    // found by the kernels that verify the whole block after writing it.
    for (Kernel k : {Kernel::March, Kernel::Noise, Kernel::RandDat, Kernel::Rwc, Kernel::Walk})
        cases.push_back({k, Fault::Coupling, false, 0x2000});
    // A bit of the first cell flips during the first wait: found by every
    // kernel that verifies every cell it wrote after a wait (the drain kernel
    // has no wait; the random address replay checks only the cells it draws).
    for (Kernel k : kAllKernels)
        if (k != Kernel::Drain && k != Kernel::RandAddr) cases.push_back({k, Fault::Transient, false, 0});
    // Page 9 shows page 2's memory: found where the pattern differs between
    // the two pages (the march finds it at the alias, which it reaches last).
    cases.push_back({Kernel::March, Fault::AliasedPage, false, kAliasPage * kPageBytes});
    cases.push_back({Kernel::Noise, Fault::AliasedPage, false, kOriginalPage * kPageBytes});
    cases.push_back({Kernel::RandDat, Fault::AliasedPage, false, kOriginalPage * kPageBytes});
    // The random address kernel sees it when a drawn cell of one page holds
    // the fill address of its twin (checked by page: either may come first).
    cases.push_back({Kernel::RandAddr, Fault::AliasedPage, false, 0});
    // The stress kernel writes the random data kernel's words.
    for (Fault f : {Fault::None, Fault::StuckAt1, Fault::StuckAt0, Fault::Coupling})
        cases.push_back({Kernel::Stress, f, false, f == Fault::None ? 0u : 0x2000u});
    cases.push_back({Kernel::Stress, Fault::Transient, false, 0});
    cases.push_back({Kernel::Stress, Fault::AliasedPage, false, kOriginalPage * kPageBytes});
    // The buffered kernels copy whole pages and verify after the wait.
    for (Kernel k : {Kernel::RandDat, Kernel::Rwc, Kernel::Walk, Kernel::Stress}) {
        cases.push_back({k, Fault::None, true, 0});
        cases.push_back({k, Fault::StuckAt1, true, 0x2000});
        cases.push_back({k, Fault::StuckAt0, true, 0x2000});
        cases.push_back({k, Fault::Coupling, true, 0x2000});
        cases.push_back({k, Fault::Transient, true, 0});
    }
    return cases;
}

class FaultDetection : public ::testing::TestWithParam<Case> {};

TEST_P(FaultDetection, ReportsTheFaultyCell) {
    const Case& c = GetParam();
    TestBlock block(kFaultSize);
    if (c.fault == Fault::AliasedPage) block.AliasPage(kAliasPage, kOriginalPage);
    FaultPlan plan;
    plan.base = block.words();
    plan.cells = block.cells();
    uint32_t mask = 0;
    switch (c.fault) {
    case Fault::None:
    case Fault::AliasedPage: break;
    case Fault::StuckAt1: plan.stuck.push_back({kCell, mask = 1u << 13, ~0u}); break;
    case Fault::StuckAt0: plan.stuck.push_back({kCell, mask = 1u << 1, 0}); break;
    case Fault::Coupling: plan.couplings.push_back({kCell + 1, kCell, mask = 1u << 4}); break;
    case Fault::Transient: plan.transients.push_back({0, mask = 1u << 5, 1}); break;
    }
    Rig rig;
    rig.fields().BufferedWrites = c.buffered;
    rig.services.plan = &plan;

    int result = rig.Run(c.kernel, kFaultStart, block.words(), kFaultSize, FaultyCells{&plan});

    EXPECT_EQ(plan.outOfBlock, 0u);
    EXPECT_EQ(rig.ctx.ExceptionCode, 0u);
    EXPECT_EQ(rig.services.buffersOut, 0);
    if (c.fault == Fault::None) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(rig.failAddress, 0u);
        EXPECT_EQ(rig.errorCode, 0xFFFF) << "written only on failure";
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(rig.errorCode, kErrorCompare);
    if (c.kernel == Kernel::RandAddr && c.fault == Fault::AliasedPage) {
        uint32_t page = (rig.failAddress - kFaultStart) / kPageBytes;
        EXPECT_TRUE(page == kAliasPage || page == kOriginalPage) << std::hex << rig.failAddress;
    } else {
        EXPECT_EQ(rig.failAddress, kFaultStart + c.failOffset) << std::hex << rig.failAddress;
    }
    if (mask) {
        EXPECT_EQ(rig.expected ^ rig.actual, mask) << std::hex << rig.expected << " " << rig.actual;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FaultDetection, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(KernelName(info.param.kernel)) + "_" + FaultName(info.param.fault) +
                                    (info.param.buffered ? "_Buffered" : "");
                         });

// The address kernel writes and reads back one cell at a time, so a page
// that is mapped twice looks like good memory to it; so do the patterns that
// give every page the same words.
TEST(FaultDetection, AliasedPageIsInvisibleToPerPagePatterns) {
    for (Kernel k : {Kernel::Address, Kernel::Rwc, Kernel::Walk, Kernel::Drain}) {
        TestBlock block(kFaultSize);
        block.AliasPage(kAliasPage, kOriginalPage);
        Rig rig;
        EXPECT_EQ(rig.Run(k, kFaultStart, block.words(), kFaultSize), 1) << KernelName(k);
    }
}

// Without a page buffer the random data kernel runs direct, and the direct
// sequence runs on through the block: the alias is found again.
TEST(FaultDetection, RandomDataFindsTheAliasOnlyInDirectMode) {
    for (bool bufferFails : {false, true}) {
        TestBlock block(kFaultSize);
        block.AliasPage(kAliasPage, kOriginalPage);
        Rig rig;
        rig.fields().BufferedWrites = true;
        rig.services.bufferFails = bufferFails;
        EXPECT_EQ(rig.Run(Kernel::RandDat, kFaultStart, block.words(), kFaultSize), bufferFails ? 0 : 1);
        if (bufferFails) {
            EXPECT_EQ(rig.failAddress, kFaultStart + kOriginalPage * kPageBytes);
        }
    }
}

// A page that is gone faults inside the kernel: the kernel answers 0 with the
// access violation, leaves the error code alone and still runs its epilogue.
class InaccessiblePage : public ::testing::TestWithParam<std::pair<Kernel, bool>> {};

TEST_P(InaccessiblePage, EndsWithTheEpilogue) {
    auto [kernel, buffered] = GetParam();
    constexpr uint32_t kBig = 4096000;  // large enough to switch the heartbeat off
    TestBlock block(kBig);
    block.MakeInaccessible(0);
    Rig rig;
    rig.fields().BufferedWrites = buffered;
    EXPECT_EQ(rig.Run(kernel, kFaultStart, block.words(), kBig), 0);
    EXPECT_EQ(rig.ctx.ExceptionCode, kExceptionAccessViolation);
    EXPECT_EQ(rig.errorCode, 0xFFFF);
    EXPECT_EQ(rig.expected, 0xEEEEEEEEu);
    EXPECT_EQ(rig.actual, 0xAAAAAAAAu);
    EXPECT_EQ(rig.services.buffersOut, 0);
    const int heartbeat = kernel == Kernel::Stress ? 0 : 1;
    EXPECT_EQ(rig.services.heartbeatOff, heartbeat);
    EXPECT_EQ(rig.services.heartbeatOn, heartbeat);
    ASSERT_GE(rig.log.size(), 3u);
    if (heartbeat) {
        EXPECT_EQ(rig.log.back(), "heartbeat on");
    }
    auto it = std::find(rig.log.begin(), rig.log.end(), "out CC9 20");
    ASSERT_NE(it, rig.log.end());
    EXPECT_EQ(*(it - 1), "out 70 80");

    // The same memory, once reachable again, passes: nothing was left armed.
    mprotect(block.words(), kPageBytes, PROT_READ | PROT_WRITE);
    Rig again;
    again.fields().BufferedWrites = buffered;
    EXPECT_EQ(again.Run(kernel, kFaultStart, block.words(), 0x10000), 1);
    EXPECT_EQ(again.ctx.ExceptionCode, 0u);
}

std::vector<std::pair<Kernel, bool>> InaccessibleCases() {
    std::vector<std::pair<Kernel, bool>> cases;
    for (Kernel k : kAllKernels) cases.emplace_back(k, false);
    for (Kernel k : {Kernel::RandDat, Kernel::Rwc, Kernel::Walk}) cases.emplace_back(k, true);
    cases.emplace_back(Kernel::Stress, false);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kernels, InaccessiblePage, ::testing::ValuesIn(InaccessibleCases()),
                         [](const ::testing::TestParamInfo<std::pair<Kernel, bool>>& info) {
                             return std::string(KernelName(info.param.first)) + (info.param.second ? "_Buffered" : "");
                         });

// Workers test in parallel: each catches its own fault, and a neighbour's
// guard neither hides nor takes it.
TEST(InaccessiblePageThreads, EachWorkerCatchesItsOwnFault) {
    constexpr int kWorkers = 4;
    std::vector<std::thread> workers;
    int results[kWorkers];
    uint32_t exceptions[kWorkers];
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([w, &results, &exceptions] {
            TestBlock block(0x20000);
            if (w % 2) block.MakeInaccessible(31);
            Rig rig;
            results[w] = rig.Run(Kernel::March, kFaultStart, block.words(), 0x20000);
            exceptions[w] = rig.ctx.ExceptionCode;
        });
    for (auto& t : workers) t.join();
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(results[w], w % 2 ? 0 : 1) << w;
        EXPECT_EQ(exceptions[w], w % 2 ? kExceptionAccessViolation : 0u) << w;
    }
}

}  // namespace
}  // namespace memk::test
