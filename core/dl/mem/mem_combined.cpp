/*
 * Runs the chosen pattern kernels in table order on one sub-block and stops at the first that
 * fails. Selection, pass count and post throttle live in the run state that the workers share, so
 * the throttle fields are changed with atomic steps. MakeTwin makes a second test object from this
 * one.
 */
#include "mem_combined.h"

#include <cstdio>

#include "mem_ids.h"
#include "platform/clock.h"

MemoryMATTest::MemoryMATTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device)
    : MemoryPatternTest(kCombinedMember, PatternRunStateOf(device->State(), 0), nameId, keywordId, testId, device) {}

std::unique_ptr<MemoryPatternTest> MemoryMATTest::MakeTwin() { return std::make_unique<MemoryMATTestX>(this); }

void MemoryMATTest::PostHeadingLine(const char* text) {
    PatternRunState& s = RunState();
    // A try-lock: a worker that finds the flag taken drops its line instead of waiting. The flag
    // must be cleared on the way out, or no heading would be posted again.
    if (s.throttleBusy.exchange(1)) return;
    const uint32_t now = plat::tick_count();
    if (now - s.lastThrottledPost.load() >= 2000) {
        PostStatusLine(text, kMaskAll, false);
        // The clock is read again so that the 2 s count from the end of the post.
        s.lastThrottledPost = plat::tick_count();
    }
    s.throttleBusy = 0;
}

int32_t MemoryMATTest::BlockLineMask() const { return kMaskAll; }

int MemoryMATTest::TestSubBlock(uint64_t physical, uint64_t linear, uint32_t size, uint32_t subIndex,
                                uint16_t* errorCode) {
    const PatternRunState& s = RunState();
    uint32_t accumulator = 0;
    for (int i = 0; i < kCombinedKernelCount; ++i) {
        if (!s.kernelSelected[i]) continue;
        const PatternKernel kernel = kCombinedKernels[i];
        char name[kMemTextSize], active[kMemTextSize], text[2 * kMemTextSize];
        LoadText(PatternMemberOf(kernel).nameId, name);
        LoadText(2123, active);
        std::snprintf(text, sizeof text, "%s%s", name, active);
        PostStatusTty(text, kMaskAuditorDeveloper);
        int passed;
        if (kernel == PatternKernel::RandAddr || kernel == PatternKernel::RandData) {
            // With SeedValue 100, passes 2 and subIndex 3, the first random kernel gets 100 + 5 =
            // 105 and the second 110. A SeedValue of 0 takes a new clock seed for each random
            // kernel.
            if (SeedValue == 0) accumulator = PatternClockSeed();
            else if (accumulator == 0) accumulator = SeedValue;
            accumulator += s.passes.load() + subIndex;
            passed = CallKernelRetry(kernel, physical, linear, size, accumulator & 0xFFFF, 0, errorCode, false);
        } else if (kernel == PatternKernel::Rwc) {
            passed = CallKernelRetry(kernel, physical, linear, size, kRwcFirstPattern, 0, errorCode, false) &&
                     CallKernelRetry(kernel, physical, linear, size, 0, 0, errorCode, false);
        } else {
            passed = CallKernelRetry(kernel, physical, linear, size, 0, 0, errorCode, false);
        }
        if (!passed) return 0;
    }
    return 1;
}
