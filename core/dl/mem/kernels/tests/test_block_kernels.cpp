// Prologue, epilogue, check points, the address kernel's probes, the
// patterns left in the block and the Rambus hooks.
#include <algorithm>

#include "kernel_rig.h"

namespace memk::test {
namespace {

// Above 4 MB, because kernels pass blocks that start at 0x400000 without testing them.
constexpr uint32_t kStart = 0x800000;
constexpr uint32_t kSize = 0x10000;

// Entries as FakePorts logs them. On a PC, bit 7 of the value written to port 0x70 masks NMI, so 0
// here lets it through and the 80 below blocks it.
const std::vector<std::string> kNmiOn = {"out 70 0", "in 71", "out CC9 10"};
const std::vector<std::string> kNmiOff = {"out 70 80", "out CC9 20"};

// The plan keeps a bare pointer into the block, so the block must outlive it.
FaultPlan PlanFor(const TestBlock& block) {
    FaultPlan plan;
    plan.base = block.words();
    plan.cells = block.cells();
    return plan;
}

TEST(BlockSize, NotAPageMultipleFailsUntouched) {
    // One page plus one word, and a page and a half. Both are whole numbers of words and fit the
    // 0x2000 byte block, so the page rule alone can reject them.
    for (uint32_t size : {4100u, 6144u}) {
        for (Kernel k : kAllKernels) {
            TestBlock block(0x2000);
            FaultPlan plan = PlanFor(block);
            plan.recordWrites = true;
            Rig rig;
            EXPECT_EQ(rig.Run(k, kStart, block.words(), size, FaultyCells{&plan}), 0);
            EXPECT_EQ(rig.errorCode, kErrorBlockSize);
            // The marker 0xFFFFFFFF is gone: even this early exit sets the failing address to 0.
            EXPECT_EQ(rig.failAddress, 0u);
            EXPECT_TRUE(plan.writes.empty() && plan.reads == 0);
            EXPECT_EQ(rig.expected, 0xEEEEEEEEu);
            // No driver command; only the address kernel masks NMI on this exit.
            EXPECT_EQ(rig.log, k == Kernel::Address ? kNmiOff : std::vector<std::string>{}) << KernelName(k);
        }
    }
}

TEST(BlockSize, OnePageIsTested) {
    for (Kernel k : kAllKernels) {
        TestBlock block(kPageBytes);
        FaultPlan plan = PlanFor(block);
        plan.recordWrites = true;
        Rig rig;
        // 0x401000 lies one page above the start address that is still skipped.
        EXPECT_EQ(rig.Run(k, 0x401000, block.words(), kPageBytes, FaultyCells{&plan}), 1) << KernelName(k);
        // The result alone would not do, since a skipped block also answers 1; the writes show
        // that the pattern really ran.
        EXPECT_FALSE(plan.writes.empty()) << KernelName(k);
    }
}

TEST(Prologue, BlocksAtOrBelowFourMegabytesPassUntouched) {
    for (Kernel k : kAllKernels) {
        TestBlock block(kSize);
        FaultPlan plan = PlanFor(block);
        plan.recordWrites = true;
        // A stuck bit that a real test would trip over, so that a pass means the block was
        // skipped.
        plan.stuck.push_back({0, 1, 1});
        Rig rig;
        EXPECT_EQ(rig.Run(k, 0x400000, block.words(), kSize, FaultyCells{&plan}), 1);
        EXPECT_TRUE(plan.writes.empty());
        std::vector<std::string> expected = {"arm"};
        expected.insert(expected.end(), kNmiOn.begin(), kNmiOn.end());
        // The epilogue runs although nothing was tested: NMI reporting is switched on and off
        // again, with no wait or check in between.
        expected.insert(expected.end(), kNmiOff.begin(), kNmiOff.end());
        EXPECT_EQ(rig.log, expected) << KernelName(k);
    }
}

TEST(Prologue, LargeBlocksSwitchTheHeartbeatOffMeanwhile) {
    // 1,000 pages and 999 pages, so the switch point is pinned to the page. Starting at 0x400000
    // keeps the run short, because the cells are skipped while the prologue and epilogue still
    // run.
    for (uint32_t size : {4096000u, 4091904u}) {
        TestBlock block(size);
        Rig rig;
        EXPECT_EQ(rig.Run(Kernel::March, 0x400000, block.words(), size), 1);
        bool big = size == 4096000u;
        EXPECT_EQ(rig.services.heartbeatOff, big ? 1 : 0);
        EXPECT_EQ(rig.services.heartbeatOn, big ? 1 : 0);
        if (big) {
            // The heartbeat comes back last, after the epilogue has masked NMI.
            EXPECT_EQ(rig.log.back(), "heartbeat on");
        }
    }
}

struct TrapCase {
    uint32_t flags;
    uint16_t code;
};

class TrapCheck : public ::testing::TestWithParam<TrapCase> {};

TEST_P(TrapCheck, CapturedEventsFailAtTheBlockStart) {
    for (Kernel k : kAllKernels) {
        TestBlock block(kSize);
        FaultPlan plan = PlanFor(block);
        plan.recordWrites = true;
        Rig rig;
        // With this field set, a kernel reads the block through and asks for captured events
        // before it writes its pattern. Even the address kernel does so, which has no check point
        // otherwise.
        rig.fields().TrapCheck = true;
        rig.capture.answers = {GetParam().flags};
        EXPECT_EQ(rig.Run(k, kStart, block.words(), kSize, FaultyCells{&plan}), 0);
        EXPECT_EQ(rig.errorCode, GetParam().code);
        EXPECT_EQ(rig.failAddress, kStart);
        // A captured event is no compare mismatch, so both data fields keep their markers.
        EXPECT_EQ(rig.expected, 0xEEEEEEEEu);
        EXPECT_EQ(rig.actual, 0xAAAAAAAAu);
        // The whole block was read once, nothing written.
        EXPECT_EQ(plan.reads, block.cells());
        EXPECT_TRUE(plan.writes.empty());
        std::vector<std::string> expected = {"arm"};
        expected.insert(expected.end(), kNmiOn.begin(), kNmiOn.end());
        expected.push_back("check");
        expected.insert(expected.end(), kNmiOff.begin(), kNmiOff.end());
        EXPECT_EQ(rig.log, expected) << KernelName(k);
    }
}

// Two cases set two flags and show which one decides: 0x0C contains 0x08, yet gives 0x8007 and not
// the 0x8008 of 0x08 alone. Flags 0x02 and 0x100 share the code 0x8006.
INSTANTIATE_TEST_SUITE_P(Flags, TrapCheck,
                         ::testing::Values(TrapCase{0x05, 0x8005}, TrapCase{0x02, 0x8006}, TrapCase{0x100, 0x8006},
                                           TrapCase{0x0C, 0x8007}, TrapCase{0x08, 0x8008}, TrapCase{0x10, 0x8009},
                                           TrapCase{0x20, 0x800A}, TrapCase{0x40, 0x800B}));

// How often each kernel asks for captured events on a passing block, and
// that an event at any of those points stops it at once.
struct CheckPoints {
    Kernel kernel;
    bool buffered;
    uint32_t checks;
};

class EventChecks : public ::testing::TestWithParam<CheckPoints> {};

TEST_P(EventChecks, EveryCheckPointCanFailTheBlock) {
    const CheckPoints& c = GetParam();
    {
        // The first run captures no event and just counts the check points. Arm happens once per
        // kernel call, however many checks follow.
        TestBlock block(kSize);
        Rig rig;
        rig.fields().BufferedWrites = c.buffered;
        EXPECT_EQ(rig.Run(c.kernel, kStart, block.words(), kSize), 1);
        EXPECT_EQ(rig.capture.readCount, c.checks);
        EXPECT_EQ(rig.capture.arms, 1u);
    }
    // Moves a single event through the check points one by one. For a kernel with no checks the
    // loop body never runs, and the count above is all that is tested.
    for (uint32_t at = 0; at < c.checks; ++at) {
        TestBlock block(kSize);
        Rig rig;
        rig.fields().BufferedWrites = c.buffered;
        // All answers before the chosen one are 0, so for at = 1 the list is {0, 0x40}: the first
        // check passes and the second stops the kernel.
        rig.capture.answers.assign(at + 1, 0);
        rig.capture.answers[at] = 0x40;
        EXPECT_EQ(rig.Run(c.kernel, kStart, block.words(), kSize), 0);
        EXPECT_EQ(rig.errorCode, kErrorStackFault);
        EXPECT_EQ(rig.failAddress, kStart);
        EXPECT_EQ(rig.capture.readCount, at + 1) << "stops at once";
        // The buffer is released after NMI is masked, so it ends the log in buffered mode. A 64 KB
        // block is too small for a heartbeat entry to follow.
        EXPECT_EQ(rig.log.back(), c.buffered ? "buffer freed" : "out CC9 20");
    }
}

// 16 pages. Buffered kernels make 32 checks where the direct ones make 2, as they ask again for
// every page.
constexpr uint32_t kPages = kSize / kPageBytes;
INSTANTIATE_TEST_SUITE_P(Kernels, EventChecks,
                         ::testing::Values(CheckPoints{Kernel::Address, false, 0},
                                           CheckPoints{Kernel::March, false, 1},
                                           CheckPoints{Kernel::Noise, false, 1},
                                           CheckPoints{Kernel::RandAddr, false, 2},
                                           CheckPoints{Kernel::RandDat, false, 2},
                                           CheckPoints{Kernel::Rwc, false, 2},
                                           CheckPoints{Kernel::Walk, false, 2},
                                           CheckPoints{Kernel::Drain, false, 1},
                                           CheckPoints{Kernel::Stress, false, 2},
                                           CheckPoints{Kernel::Stress, true, 2 * kPages},
                                           CheckPoints{Kernel::RandDat, true, 2 * kPages},
                                           CheckPoints{Kernel::Rwc, true, 2 * kPages},
                                           CheckPoints{Kernel::Walk, true, 2 * kPages}));

// Where NMI reporting goes on and off, the waits and the checks, in order.
TEST(Phases, MarchAndRandomAddressSequences) {
    TestBlock block(kSize);
    Rig rig;
    rig.Run(Kernel::March, kStart, block.words(), kSize);
    // Four waits, of which the first alone runs with NMI reporting on. The mask is written twice:
    // once before the later waits and again by the epilogue.
    std::vector<std::string> march = {"arm", "out 70 0", "in 71", "out CC9 10", "wait 4", "check", "out 70 80",
                                      "out CC9 20", "wait 4", "wait 4", "wait 4", "out 70 80", "out CC9 20"};
    EXPECT_EQ(rig.log, march);

    // A fresh rig, so that the log and the seed count start empty.
    Rig random;
    random.Run(Kernel::RandAddr, kStart, block.words(), kSize);
    std::vector<std::string> randAddr = {"arm",        "out 70 0", "in 71", "out CC9 10", "check",     "out 70 80",
                                         "out CC9 20", "out 70 0", "in 71", "out CC9 10", "check",     "wait 4",
                                         "out 70 80",  "out CC9 20", "out 70 80", "out CC9 20"};
    EXPECT_EQ(random.log, randAddr);
    // The generator is seeded once for writing and once more for the replay, which must draw the
    // same cells and values again to check them.
    EXPECT_EQ(random.rng.seeds, 2u);
}

TEST(Phases, TwoPassKernelsMaskNmiBeforeEachVerification) {
    TestBlock block(kSize);
    Rig rig;
    rig.Run(Kernel::Rwc, kStart, block.words(), kSize);
    // One pass as logged. NMI is not switched on again for the second pass, so the four prologue
    // entries appear once, while the mask appears three times: in both passes and in the epilogue.
    std::vector<std::string> pass = {"check", "wait 4", "out 70 80", "out CC9 20"};
    std::vector<std::string> expected = {"arm", "out 70 0", "in 71", "out CC9 10"};
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
    expected.insert(expected.end(), kNmiOff.begin(), kNmiOff.end());
    EXPECT_EQ(rig.log, expected);
}

// The address kernel's probes for S = 0x500000: 35 for 1 MB (18 single bits,
// 17 runs of ones), and for 4 MB just 0x555555, twice.
TEST(AddressKernel, ProbesOfTheWorkedExamples) {
    constexpr uint32_t kS = 0x500000;
    {
        TestBlock block(0x100000);
        FaultPlan plan = PlanFor(block);
        plan.recordWrites = true;
        Rig rig;
        rig.services.plan = &plan;
        ASSERT_EQ(rig.Run(Kernel::Address, kS, block.words(), 0x100000, FaultyCells{&plan}), 1);
        // One wait per probe, 18 + 17.
        EXPECT_EQ(rig.services.delays, 35u);
        std::vector<uint32_t> addresses;
        // Offsets 0x20000 down to 1, bits 17 to 0, all within the first quarter of the megabyte.
        for (uint32_t v = 0x20000; v >= 1; v >>= 1) addresses.push_back(kS + v);
        // Offsets 0x1FFFF, 0xFFFF and so on down to 0. The run for j = 1 would be offset 1, which
        // the single bits already cover.
        for (int j = 17; j >= 0; --j)
            if (j != 1) addresses.push_back(kS + (1u << j) - 1);
        // Each probe writes its counter and then the old content back.
        ASSERT_EQ(plan.writes.size(), 2 * addresses.size());
        for (size_t i = 0; i < addresses.size(); ++i) {
            // Writes are recorded by cell, so byte offsets 0 to 3 all land in cell 0, and the
            // counter is what tells those probes apart.
            EXPECT_EQ(plan.writes[2 * i].first, (addresses[i] - kS) >> 2) << i;
            EXPECT_EQ(plan.writes[2 * i].second, i + 1) << i;
            // The old content is 0 because a new memfd reads as zeros.
            EXPECT_EQ(plan.writes[2 * i + 1].second, 0u) << i;
        }
    }
    {
        TestBlock block(0x400000);
        FaultPlan plan = PlanFor(block);
        plan.recordWrites = true;
        Rig rig;
        ASSERT_EQ(rig.Run(Kernel::Address, kS, block.words(), 0x400000, FaultyCells{&plan}), 1);
        EXPECT_EQ(rig.services.delays, 2u);
        // Offset 0x55555 falls in cell 0x15555, the same as 0x55554 >> 2. The counter goes on from
        // 1 to 2 for the repeated probe, and 0 is put back after both.
        std::vector<std::pair<uint32_t, uint32_t>> writes = {
            {0x55554 >> 2, 1}, {0x55554 >> 2, 0}, {0x55554 >> 2, 2}, {0x55554 >> 2, 0}};
        EXPECT_EQ(plan.writes, writes);
    }
}

TEST(AddressKernel, ReportsTheProbedAddressNotItsCell) {
    TestBlock block(0x100000);
    FaultPlan plan = PlanFor(block);
    // Bit 31 is stuck at 1, far above any counter used here, so the first probe that lands in cell
    // 0 must fail.
    plan.stuck.push_back({0, 0x80000000u, 0x80000000u});
    Rig rig;
    ASSERT_EQ(rig.Run(Kernel::Address, 0x500000, block.words(), 0x100000, FaultyCells{&plan}), 0);
    // Cell 0 is first probed through 0x500002 (single bit 1), with counter 17.
    EXPECT_EQ(rig.failAddress, 0x500002u);
    EXPECT_EQ(rig.errorCode, kErrorCompare);
    // Single bit n is probe 18 - n, so bit 1 is number 17, or 0x11. Bit 2 is offset 4 and belongs
    // to cell 1, which is why no earlier probe touches cell 0.
    EXPECT_EQ(rig.expected, 17u);
    EXPECT_EQ(rig.actual, 0x80000011u);
}

TEST(AddressKernel, ProbesStayInsideABlockAtTwoGigabytes) {
    TestBlock block(kSize);
    FaultPlan plan = PlanFor(block);
    plan.recordWrites = true;
    Rig rig;
    EXPECT_EQ(rig.Run(Kernel::Address, 0x80000000u, block.words(), kSize, FaultyCells{&plan}), 1);
    EXPECT_EQ(plan.outOfBlock, 0u);
    EXPECT_FALSE(plan.writes.empty());
    // The block has kSize / 4 cells, so a quarter of them is kSize / 16, or 4,096.
    for (auto& w : plan.writes) EXPECT_LT(w.first, kSize / 16) << "only the first quarter";
}

TEST(AddressKernel, ExclusionTests) {
    // The two tests do not follow from each other: 5 is excluded by both, 3 by A alone, 9 by B
    // alone, and 0x500000 by neither.
    for (uint64_t a : {0ull, 3ull, 5ull, 10ull, 11ull, 21ull, 0x2AAAAAAAull})
        EXPECT_TRUE(detail::ExcludedByTestA(a)) << a;
    for (uint64_t a : {4ull, 9ull, 12ull, 0x500000ull}) EXPECT_FALSE(detail::ExcludedByTestA(a)) << a;
    for (uint64_t a : {1ull, 2ull, 5ull, 9ull, 0x500001ull}) EXPECT_TRUE(detail::ExcludedByTestB(a)) << a;
    for (uint64_t a : {0x500000ull, 3ull, 7ull}) EXPECT_FALSE(detail::ExcludedByTestB(a)) << a;
}

TEST(Patterns, FaultInTheLastCellOfAMegabyteBlock) {
    for (Kernel k : {Kernel::RandDat, Kernel::Rwc, Kernel::Walk, Kernel::March, Kernel::Drain}) {
        TestBlock block(0x100000);
        FaultPlan plan = PlanFor(block);
        // Two opposite faults in one cell, so that the outcome hardly depends on the pattern: a
        // word escapes only if it has bit 8 set and bit 9 clear.
        plan.stuck.push_back({block.cells() - 1, 0x100, 0x100});
        plan.stuck.push_back({block.cells() - 1, 0x200, 0});
        Rig rig;
        EXPECT_EQ(rig.Run(k, 0x800000, block.words(), 0x100000, FaultyCells{&plan}), 0) << KernelName(k);
        // The last cell is at offset 0x100000 - 4, so this also shows that the patterns run right
        // up to the end of the block.
        EXPECT_EQ(rig.failAddress, 0x8FFFFCu) << KernelName(k);
    }
}

TEST(Patterns, WalkRepeatsEveryEightCells) {
    TestBlock block(kSize);
    Rig rig;
    ASSERT_EQ(rig.Run(Kernel::Walk, kStart, block.words(), kSize), 1);
    const uint32_t* w = block.words();
    // Cell i holds four bytes of 1 << (i % 8), so cell 7 has the top bits set and cell 8 starts
    // over.
    EXPECT_EQ(w[0], 0x01010101u);
    EXPECT_EQ(w[1], 0x02020202u);
    EXPECT_EQ(w[7], 0x80808080u);
    EXPECT_EQ(w[8], 0x01010101u);
    EXPECT_EQ(detail::RotateBytesLeft(0xFEFEFEFE), 0xFDFDFDFDu);
    // The top bit of each byte comes round to bit 0: 0x7F turns into 0xFE.
    EXPECT_EQ(detail::RotateBytesLeft(0x7F7F7F7F), 0xFEFEFEFEu);
}

TEST(Patterns, NoiseAndDrainLeaveTheirLastPattern) {
    TestBlock block(kSize);
    Rig rig;
    // The noise kernel ends on the complement of each cell's own address. The drain kernel then
    // runs over these leftovers and must end on the plain address, so a cell it failed to rewrite
    // cannot match by chance.
    ASSERT_EQ(rig.Run(Kernel::Noise, kStart, block.words(), kSize), 1);
    for (uint32_t i : {0u, 1u, block.cells() - 1})
        EXPECT_EQ(block.words()[i], ~detail::LinearAddress(block.words() + i));
    // The drain complements every cell of the block, not only the first half.
    ASSERT_EQ(rig.Run(Kernel::Drain, kStart, block.words(), kSize), 1);
    for (uint32_t i : {0u, block.cells() / 2, block.cells() - 1})
        EXPECT_EQ(block.words()[i], detail::LinearAddress(block.words() + i));
}

TEST(Patterns, RandomAddressDrawsOnlyAmongThePowerOfTwoCells) {
    constexpr uint32_t k12K = 3 * kPageBytes;  // 3,072 cells: draws among the first 1,024
    TestBlock block(k12K);
    FaultPlan plan = PlanFor(block);
    plan.recordWrites = true;
    Rig rig;
    ASSERT_EQ(rig.Run(Kernel::RandAddr, kStart, block.words(), k12K, FaultyCells{&plan}), 1);
    const uint32_t* w = block.words();
    auto own = [&](uint32_t i) { return detail::LinearAddress(w + i); };
    // Zeros come from the clearing and own addresses from the fill, so what is left must be a
    // drawn value, and those belong in the first 1,024 cells.
    for (auto& [cell, value] : plan.writes)
        if (value != 0 && value != own(cell)) {
            EXPECT_LT(cell, 1024u) << "a drawn value beyond the draws";
        }
    // The upper cells are never drawn: filled in order with their own
    // addresses as draws collided, and still holding them.
    uint32_t filled = 0;
    while (1024 + filled < block.cells() && w[1024 + filled] == own(1024 + filled)) ++filled;
    EXPECT_GT(filled, 0u);
    // Behind the unbroken run of filled cells the zeros of the clearing must still stand, which
    // shows that the fill left no gaps.
    for (uint32_t i = 1024 + filled; i < block.cells(); ++i) EXPECT_EQ(w[i], 0u) << i;
    EXPECT_EQ(w[block.cells() - 1], 0u) << "the last cell is never filled";
}

TEST(Patterns, RandomAddressRetriesZeroValues) {
    // A generator that answers 0 for the first value of the block's first draw.
    struct ZeroFirst : TestRng {
        int calls = 0;
        // Restarting the count on each seed gives the replay its zero at the same place, so both
        // sequences stay in step.
        void Seed(uint16_t s) { TestRng::Seed(s); calls = 0; }
        // Call 1 picks the cell and call 2 its value. The zero has to be planted, since TestRng
        // never produces one itself, and the real generator still advances underneath.
        uint32_t Next() { uint32_t v = TestRng::Next(); return ++calls == 2 ? 0 : v; }
    } rng;
    TestBlock block(kPageBytes);
    FaultPlan plan = PlanFor(block);
    plan.recordWrites = true;
    Rig rig;
    uint32_t start = kStart;
    ASSERT_EQ(DoRandAddrTest(rig.ctx, rng, &start, block.words(), kPageBytes, &rig.failAddress, &rig.errorCode, 7,
                             FaultyCells{&plan}), 1);
    // Clear writes 1,024 zeros; the first drawn write is not 0.
    ASSERT_GT(plan.writes.size(), 1024u);
    // A zero here would look just like a cleared cell; the kernel must have drawn again.
    EXPECT_NE(plan.writes[1024].second, 0u);
}

TEST(Patterns, MarchEndsWithTheFirstCell) {
    // Flips during the third and the fourth wait are found by M3 and M4 at the first cell.
    for (uint32_t wait : {3u, 4u}) {
        TestBlock block(kSize);
        FaultPlan plan = PlanFor(block);
        plan.transients.push_back({0, 1u << 7, wait});
        Rig rig;
        // Without this link the waits never reach the plan, no bit flips and the march would pass.
        rig.services.plan = &plan;
        EXPECT_EQ(rig.Run(Kernel::March, kStart, block.words(), kSize, FaultyCells{&plan}), 0);
        EXPECT_EQ(rig.failAddress, kStart);
        // The flipped bit 7 is met while the cell should hold all ones after the third wait, and
        // all zeros after the fourth.
        EXPECT_EQ(rig.expected, wait == 3 ? 0xFFFFFFFFu : 0u);
    }
}

// Rambus hooks: per kernel, how many RewriteCell and RereadCell calls a
// passing block makes.
struct HookCount {
    Kernel kernel;
    uint32_t rewrites;
    uint32_t rereads;
};

class RambusHooks : public ::testing::TestWithParam<HookCount> {};

TEST_P(RambusHooks, ActOnlyForTheirRepeatCounts) {
    const HookCount& h = GetParam();
    // ASSERT_EQ needs a function that returns nothing, so the counts come back through references.
    // Block, plan and rig are new for each run, which makes the totals comparable.
    auto run = [&](bool rambus, uint32_t repeat, uint64_t& reads, size_t& writes, uint32_t& calls) {
        TestBlock block(kSize);
        FaultPlan plan = PlanFor(block);
        plan.recordWrites = true;
        Rig rig;
        rig.fields().RambusMemory = rambus;
        rig.services.repeatCount = repeat;
        ASSERT_EQ(rig.Run(h.kernel, kStart, block.words(), kSize, FaultyCells{&plan}), 1);
        reads = plan.reads;
        writes = plan.writes.size();
        calls = rig.services.repeatCalls;
    };
    uint64_t reads0, readsZero, readsOdd, readsEven;
    size_t writes0, writesZero, writesOdd, writesEven;
    uint32_t calls;
    run(false, 0, reads0, writes0, calls);
    // With the field off, the hooks do not even ask for a repeat count.
    EXPECT_EQ(calls, 0u);
    run(true, 0, readsZero, writesZero, calls);
    // Each hook call asks for one repeat count, so the number of requests equals the number of
    // hook calls even when the count is 0 and no cell is touched.
    EXPECT_EQ(calls, h.rewrites + h.rereads);
    EXPECT_EQ(readsZero, reads0);
    EXPECT_EQ(writesZero, writes0);
    run(true, 3, readsOdd, writesOdd, calls);  // odd: RewriteCell writes 3 times, RereadCell idle
    EXPECT_EQ(readsOdd, reads0);
    // The address kernel, for example, has 15 rewrites and so makes 45 extra writes.
    EXPECT_EQ(writesOdd, writes0 + 3 * h.rewrites);
    run(true, 4, readsEven, writesEven, calls);  // even: RereadCell reads 4 pairs, RewriteCell idle
    // A pair is two reads, so four pairs make 8 per call, or 120 more for the address kernel's 15
    // rereads.
    EXPECT_EQ(readsEven, reads0 + 8 * h.rereads);
    EXPECT_EQ(writesEven, writes0);
}

// 16,384 cells; the drain kernel calls both hooks for every one of them.
constexpr uint32_t kCells = kSize / 4;
// For S = 0x800000 and 64 KB the address kernel has 15 single-bit probes.
INSTANTIATE_TEST_SUITE_P(Kernels, RambusHooks,
                         ::testing::Values(HookCount{Kernel::Address, 15, 15}, HookCount{Kernel::March, 1, 1},
                                           HookCount{Kernel::Noise, 1, 1}, HookCount{Kernel::RandAddr, 1, 1},
                                           HookCount{Kernel::RandDat, 2, 2}, HookCount{Kernel::Rwc, 2, 2},
                                           HookCount{Kernel::Walk, 2, 2}, HookCount{Kernel::Drain, kCells, kCells}));

// The stress kernel is the random data kernel without the heartbeat switch
// and without the Rambus hooks.
TEST(StressKernel, LeavesHeartbeatAndRambusHooksAlone) {
    // The size at which the other kernels switch the heartbeat off, as the random data run below
    // confirms, so the 0 for the stress kernel means something.
    constexpr uint32_t kBig = 4096000;
    TestBlock block(kBig);
    Rig rig;
    rig.fields().RambusMemory = true;
    rig.services.repeatCount = 3;
    EXPECT_EQ(rig.Run(Kernel::Stress, kStart, block.words(), kBig), 1);
    EXPECT_EQ(rig.services.heartbeatOff, 0);
    EXPECT_EQ(rig.services.repeatCalls, 0u);
    // The same words as the random data kernel.
    std::vector<uint32_t> stress(block.words(), block.words() + 64);
    Rig random;
    EXPECT_EQ(random.Run(Kernel::RandDat, kStart, block.words(), kBig), 1);
    EXPECT_EQ(random.services.heartbeatOff, 1);
    EXPECT_EQ(std::vector<uint32_t>(block.words(), block.words() + 64), stress);
}

TEST(RambusHooksDirect, RereadStopsAtTheFirstPairThatDiffers) {
    struct Flicker {
        uint32_t* reads;
        // Counts from 0, so the fourth read returns 1: the pairs are (0, 0) and (0, 1). The
        // counter sits behind a pointer because Read is const and the policy may be copied.
        uint32_t Read(const uint32_t*) const { return (*reads)++ == 3 ? 1 : 0; }
        void Write(uint32_t*, uint32_t) const {}
    };
    EventLog log;
    FakeServices services(&log);
    // Even, as an odd count leaves RereadCell idle. Without the early stop, six pairs would take
    // 12 reads.
    services.repeatCount = 6;
    uint32_t cell = 0, reads = 0;
    RereadCell(services, &cell, Flicker{&reads});
    EXPECT_EQ(reads, 4u) << "the second pair differs";
}

TEST(RambusHooksDirect, NoiseRewritesTheClockValue) {
    TestBlock block(kSize);
    FaultPlan plan = PlanFor(block);
    plan.recordWrites = true;
    Rig rig;
    rig.fields().RambusMemory = true;
    rig.services.repeatCount = 3;
    ASSERT_EQ(rig.Run(Kernel::Noise, kStart, block.words(), kSize, FaultyCells{&plan}), 1);
    std::vector<std::pair<uint32_t, uint32_t>> first(plan.writes.begin(), plan.writes.begin() + 3);
    // The rewrites come before the pattern: three times 0x1234, the fixed clockRandom of the fake
    // services, into cell 0. The count of 3 is odd, which is what makes RewriteCell act.
    EXPECT_EQ(first, (std::vector<std::pair<uint32_t, uint32_t>>(3, {0u, 0x1234u})));
}

TEST(ReadThrough, AddsTheLowByteOfTheSum) {
    uint32_t words[4] = {0x100, 0x2FF, 3, 0};
    uint8_t byte = 1;
    ReadThroughBlock(words, sizeof words, &byte);
    // The words add up to 0x402, whose low byte 0x02 joins the 1 already in byte to give 3; the
    // higher bits of the sum are dropped.
    EXPECT_EQ(byte, static_cast<uint8_t>(1 + 0x02));
}

}  // namespace
}  // namespace memk::test
