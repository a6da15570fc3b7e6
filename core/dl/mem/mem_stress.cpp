/*
 * Gathers as many locked blocks as the machine will give up, then sweeps them with the stress
 * pattern. Gathering runs in rounds: blocks pile up in p.held until load, free memory, time or
 * count stops it, and the round then keeps them or releases them, waits and searches again from
 * address 0. Testing starts only after the last round, so the other held blocks stay locked while
 * one is swept. Stop requests are read through the launched test, and ReleaseHeldBlocks returns
 * what the pass still holds.
 */
#include "mem_stress.h"

#include <algorithm>
#include <cstdio>

#include "mem_ids.h"
#include "platform/clock.h"
#include "zvx_util.h"

MemoryStressTest::MemoryStressTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device)
    : MemoryPatternTest(PatternMemberOf(PatternKernel::Stress),
                        PatternRunStateOf(device->State(), PatternMemberOf(PatternKernel::Stress).testCode), nameId,
                        keywordId, testId, device) {}

std::unique_ptr<MemoryPatternTest> MemoryStressTest::MakeTwin() { return std::make_unique<MemoryStressTestX>(this); }

namespace {
// Rounds are numbered 0 and 1, so setting round to 1 makes the current round the last one and
// keeps its blocks.
constexpr int kStressRounds = 2;
constexpr uint32_t kStressMaxHeld = 100;
// A percentage of physical memory in use. It is checked before a further block is taken, so the
// block that reaches it is still kept.
constexpr uint32_t kStressLoadLimit = 90;
constexpr uint32_t kStressNonRisingLimit = 15;
// 9 MB: when the estimate falls below this, gathering ends and the held blocks go on to testing.
constexpr uint32_t kStressLowFreeKB = 9216;
constexpr uint32_t kStressStepMs = 60000;
constexpr uint32_t kStressPhaseMs = 600000;
constexpr uint32_t kStressRoundWaitMs = 30000;
constexpr uint32_t kStressStopCheckMs = 100;
}  // namespace

// Size 0 marks an entry as given back, so a second call over the same list releases nothing twice.
// A failed release clears passResult, but the entry is still marked and the rest of the list is
// worked through.
void MemoryStressTest::StressRelease(Pass& p, bool clearLinear) {
    for (TestBlock& b : p.held) {
        if (b.size == 0) continue;
        bool ok = true;
        ReleaseTestBlock(p, b, &ok);
        if (!ok) p.passResult = 0;
        b.size = 0;
        if (clearLinear) b.linear = 0;
    }
}

void MemoryStressTest::TestPassBlocks(Pass& p) {
    PatternRunState& s = RunState();
    MemoryModuleState& module = State();
    MemoryPatternTest* launched = Launched();
    const PageBitmap passMap = PassMap();
    // The claim map and its lock are used on NT only; elsewhere an empty bitmap and a null lock
    // take their place.
    const PageBitmap claims = p.nt ? module.claimMap : PageBitmap{};
    plat::CriticalSection* claimLock = p.nt ? module.claimMapLock.get() : nullptr;
    const uint64_t ceiling = SearchCeiling();

    p.held.clear();
    p.nonRising = 0;
    uint32_t firstFreeKB = 0;
    const uint32_t phaseStart = plat::tick_count();
    bool toTesting = false;
    for (int round = 0; round < kStressRounds && !p.terminateSeen && !toTesting;) {
        uint64_t lastSize = 1;
        bool first = true;
        // The first turn skips these conditions, so a round tries for at least one block even when
        // the load is already at its limit.
        while (first || (SearchGoesOn(p.next) && p.errorCode == 0 && p.held.size() < kStressMaxHeld &&
                         s.memoryStatus.load < kStressLoadLimit && lastSize != 0)) {
            first = false;
            const uint32_t stepStart = plat::tick_count();
            TestBlock block;
            {
                // The scope ends before the helper call below, which is handed this same lock as
                // an argument.
                StateLock memory(module.memoryLock);
                GetTestAddress(p.driver, &p.cursor, &p.next, &block, ceiling, passMap, claims, claimLock);
            }
            if (block.size == 0) {
                // An empty walk ends the round unless a coverage target was preset and is still
                // unmet; only then is the helper asked for memory.
                if (!s.presetCoverage || PassCoverage(passMap) >= s.coverageTarget) break;
                AcquireMemoryWithHelper(p.driver, &p.cursor, &p.next, &block, ceiling, passMap,
                                        module.memoryLock.get(), claims, claimLock);
            }
            lastSize = block.size;
            if (block.size == 0 || launched->SharedCheckTerminate()) {
                toTesting = true;
                break;
            }
            // Only the block's start is compared with the 4 MB reserve, and a virtual run is
            // judged by its linear address.
            const bool usable = SearchGoesOn(p.next) && BlockKey(block) >= kLowMemoryReserve;
            if (!usable) {
                bool ok = true;
                ReleaseTestBlock(p, block, &ok);
                if (!ok) p.passResult = 0;
                if (!s.presetCoverage) break;
                if (PassCoverage(passMap) < s.coverageTarget) {
                    // The spare is released at once wherever it lies. Only an empty one matters:
                    // it ends the gathering and sends the held blocks to testing.
                    TestBlock spare;
                    AcquireMemoryWithHelper(p.driver, &p.cursor, &p.next, &spare, ceiling, passMap,
                                            module.memoryLock.get(), claims, claimLock);
                    if (spare.size == 0) {
                        toTesting = true;
                        break;
                    }
                    bool released = true;
                    ReleaseTestBlock(p, spare, &released);
                    if (!released) p.passResult = 0;
                }
                // The cursor follows next only forwards, so the walk does not return to addresses
                // it has passed.
                if (p.next > p.cursor) p.cursor = p.next;
                continue;
            }
            {
                // The status lives in the run state that the workers share, so it is refreshed
                // under the lock.
                StateLock memory(module.memoryLock);
                module.GetMemoryStatus(&s.memoryStatus);
            }
            // The load is a percentage, and the estimate below is the unused share in KB: 8 GB in
            // total at a load of 60 gives 85899345 * 40 >> 10 = 3355443 KB.
            const uint32_t load = s.memoryStatus.load;
            if (load > p.highestLoad) {
                p.highestLoad = load;
                p.nonRising = 0;
            } else {
                ++p.nonRising;
            }
            // A 32-bit count of KB: beyond 4 TB it stays at its top.
            p.freeEstimateKB = static_cast<uint32_t>(
                std::min<uint64_t>(((s.memoryStatus.total_physical / 100) * (100 - load)) >> 10, 0xFFFFFFFFu));
            if (load) {
                char label[kMemTextSize], usage[kMemTextSize], text[3 * kMemTextSize];
                LoadText(IDS_LOCK_PHYSICAL, label);
                LoadText(IDS_USAGE, usage);
                std::snprintf(text, sizeof text, "%s (%u%s,%uKB)", label, load, usage, p.freeEstimateKB);
                PostStatusTty(text, 0x40);
            }
            p.held.push_back(block);
            // A new highest load sets the count back to 0, so it takes 15 blocks in a row without
            // a rise to end the round.
            if (p.nonRising >= kStressNonRisingLimit) break;
            if (p.freeEstimateKB < kStressLowFreeKB) {
                round = 1;
                break;
            }
            // Time is measured from before the walk, so one slow search ends the round; the block
            // it found is already held.
            if (plat::tick_count() - stepStart >= kStressStepMs) break;
            if (launched->SharedCheckTerminate()) {
                PostTestAborted();
                p.passIndex = kStopPassIndex;
                p.terminateSeen = true;
                break;
            }
            p.cursor = p.next;
        }
        if (toTesting) break;
        // End of the round: keep the blocks, or let go, wait and take again.
        if (p.freeEstimateKB >= kStressLowFreeKB) {
            // Round 1 is repeated while it leaves more memory free than round 0 did. With 500000
            // KB free after round 0 and 600000 after round 1, round drops to 0, the blocks are
            // released and the increment below makes it 1 again. With 400000 it stays 1, the
            // blocks are kept and the loop ends at 2.
            if (round == 0) firstFreeKB = p.freeEstimateKB;
            if (p.freeEstimateKB > firstFreeKB) --round;
        }
        // This comes after the decrement above, so that past ten minutes no repeat can start and
        // the blocks now held are the ones tested.
        if (plat::tick_count() - phaseStart >= kStressPhaseMs) round = 1;
        if (round != 1) {
            StressRelease(p, true);
            if (!p.terminateSeen) {
                p.held.clear();
                p.nonRising = 0;
                p.cursor = p.next = 0;
                // The wait between rounds looks for a stop request as it goes.
                for (uint32_t waited = 0; waited < kStressRoundWaitMs && !p.terminateSeen;
                     waited += kStressStopCheckMs) {
                    DelayMilli(kStressStopCheckMs);
                    if (launched->SharedCheckTerminate()) {
                        PostTestAborted();
                        p.passIndex = kStopPassIndex;
                        p.terminateSeen = true;
                    }
                }
            }
        }
        ++round;
    }

    // Testing of the held blocks, in the order they were taken.
    if (p.held.empty() || p.terminateSeen) return;
    for (const TestBlock& block : p.held) {
        if (block.size == 0) continue;
        if (launched->SharedCheckTerminate()) {
            PostTestAborted();
            p.passIndex = kStopPassIndex;
            StateLock run(module.runStateLock);
            // The whole thread count is entered as finished, not just this worker, and the usual
            // end of the pass is skipped.
            s.finishedCount = s.threadCount;
            p.skipEndOfPass = true;
            return;
        }
        const bool inside = InsideLimits(block);
        // Blocks outside the limits or below the threshold are held but not swept; progress still
        // advances for them below.
        if (inside && block.size >= s.cacheBlockThreshold) TestBlockSweeps(p, block);
        // A zero result without error flags is taken for a failed unlock, which may date from the
        // gathering above. With flags set the pass simply returns.
        if (p.passResult == 0 && ErrorFlags == 0) {
            EndPassOnUnlockFailure(p, block);
            return;
        }
        if (p.passResult == 0) return;
        AdvanceProgress(p, false);
    }
}

