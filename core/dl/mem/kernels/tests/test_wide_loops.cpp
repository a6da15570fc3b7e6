// The kernels through every build of their line loops must do what the
// kernels do cell by cell: the same result, the same failing cell, expected
// and actual values, the same calls around the loops, and the same block
// contents at the end.
#include <random>

#include "kernel_rig.h"

namespace memk::test {
namespace {

constexpr uint32_t kWideStart = 0x800000;
constexpr uint32_t kWideSize = 0x10000;  // 16 pages
constexpr Kernel kEveryKernel[] = {Kernel::Address, Kernel::March, Kernel::Noise, Kernel::RandAddr, Kernel::RandDat,
                                   Kernel::Rwc,     Kernel::Walk,  Kernel::Drain, Kernel::Stress};

enum class WideFault { None, Transient, TwoInAVector, TwoInALine, AliasedPage };
const char* const kFaultNames[] = {"None", "Transient", "TwoInAVector", "TwoInALine", "AliasedPage"};

// What a kernel call left behind.
struct Outcome {
    int result = 0;
    uint32_t failAddress = 0, expected = 0, actual = 0, hookCalls = 0;
    uint16_t errorCode = 0;
    EventLog log;
    std::vector<uint32_t> contents;
};

// With a repeat count, the Rambus hooks are on and act as it says (odd:
// the rewrites, even: the rereads).
template <class Cells>
Outcome RunOnce(Kernel k, WideFault fault, bool buffered, Cells cells, uint32_t rambus = 0) {
    TestBlock block(kWideSize);
    std::mt19937 fill(7);
    for (uint32_t i = 0; i < block.cells(); ++i) block.words()[i] = fill();
    FaultPlan plan;
    plan.base = block.words();
    plan.cells = block.cells();
    // A flip during the first wait is seen by the next phase that reads the
    // cell; two flips in one line show which cell a line loop names first
    // (the highest in the descending march elements).
    if (fault == WideFault::Transient) plan.transients.push_back({0x123, 1u << 6, 1});
    if (fault == WideFault::TwoInAVector || fault == WideFault::TwoInALine) {
        plan.transients.push_back({0x2E1, 1u << 30, 3});
        plan.transients.push_back({fault == WideFault::TwoInAVector ? 0x2E2u : 0x2EFu, 1u << 30, 3});
    }
    if (fault == WideFault::AliasedPage) block.AliasPage(9, 2);
    Rig rig;
    rig.services.plan = &plan;
    rig.fields().BufferedWrites = buffered;
    rig.fields().RambusMemory = rambus != 0;
    rig.services.repeatCount = rambus;
    Outcome o;
    o.result = rig.Run(k, kWideStart, block.words(), kWideSize, cells);
    o.failAddress = rig.failAddress;
    o.errorCode = rig.errorCode;
    o.expected = rig.expected;
    o.actual = rig.actual;
    o.log = rig.log;
    o.hookCalls = rig.services.repeatCalls;
    o.contents.assign(block.words(), block.words() + block.cells());
    return o;
}

TEST(WideLoops, EveryBuildDoesWhatTheCellByCellKernelDoes) {
    const WideOps* builds[3];
    const size_t count = AvailableWideOps(builds, 3);
    ASSERT_GE(count, 2u);  // plain and SSE2 at least
    for (Kernel k : kEveryKernel) {
        for (WideFault fault : {WideFault::None, WideFault::Transient, WideFault::TwoInAVector, WideFault::TwoInALine, WideFault::AliasedPage}) {
            for (uint32_t mode : {0u, 1u, 3u, 4u}) {  // 0 direct, 1 buffered, 3 and 4 with the Rambus hooks
                const bool buffered = mode == 1;
                const uint32_t rambus = mode > 1 ? mode : 0;
                if (buffered && k != Kernel::Rwc && k != Kernel::Walk && k != Kernel::RandDat) continue;
                if (rambus && fault != WideFault::None && fault != WideFault::Transient) continue;
                const Outcome want = RunOnce(k, fault, buffered, VolatileCells{}, rambus);
                for (size_t b = 0; b < count; ++b) {
                    SCOPED_TRACE(std::string(KernelName(k)) + " " + kFaultNames[static_cast<int>(fault)] + " mode " +
                                 std::to_string(mode) + " " + builds[b]->name);
                    WideCells cells;
                    cells.ops = builds[b];
                    const Outcome got = RunOnce(k, fault, buffered, cells, rambus);
                    EXPECT_EQ(got.result, want.result);
                    EXPECT_EQ(got.hookCalls, want.hookCalls);
                    EXPECT_EQ(got.failAddress, want.failAddress);
                    EXPECT_EQ(got.errorCode, want.errorCode);
                    EXPECT_EQ(got.expected, want.expected);
                    EXPECT_EQ(got.actual, want.actual);
                    EXPECT_EQ(got.log, want.log);
                    // A failing kernel stops inside a line, so only a passing
                    // one leaves exactly the same contents.
                    if (want.result) {
                        EXPECT_TRUE(got.contents == want.contents);
                    }
                }
            }
        }
    }
}

// The faults above are found at all (so the comparison means something).
TEST(WideLoops, TheInjectedFaultsFailTheStreamingKernels) {
    for (Kernel k : {Kernel::March, Kernel::Noise, Kernel::RandDat, Kernel::Rwc, Kernel::Walk, Kernel::Stress}) {
        SCOPED_TRACE(KernelName(k));
        const Outcome o = RunOnce(k, WideFault::Transient, false, WideCells{});
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.errorCode, kErrorCompare);
        EXPECT_EQ(o.failAddress, kWideStart + 0x123 * 4);
        EXPECT_EQ(o.expected ^ o.actual, 1u << 6);
    }
}

TEST(WideLoops, TheProcessorsBestBuildIsChosenUnlessOneIsSet) {
    const WideOps& best = __builtin_cpu_supports("avx2") ? kAvx2Ops : kSse2Ops;
    EXPECT_EQ(&ActiveWideOps(), &best);
    SetActiveWideOps(&kPlainOps);
    EXPECT_EQ(&ActiveWideOps(), &kPlainOps);
    EXPECT_EQ(WideCells{}.ops, &kPlainOps);
    SetActiveWideOps(nullptr);
    EXPECT_EQ(&ActiveWideOps(), &best);
}

}  // namespace
}  // namespace memk::test
