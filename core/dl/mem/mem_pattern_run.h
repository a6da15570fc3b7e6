// The class-wide run state of a pattern test: the options of its launch, its
// workers, the pass totals and the first error, shared by every worker (and
// every twin) of one pattern test class. The module's state holds one per
// class.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "mem_pattern_hw.h"
#include "platform/memstatus.h"
#include "platform/windows.h"

inline constexpr int kMaxPatternWorkers = 32;  // the width of a processor mask
inline constexpr int kCombinedKernelCount = 8;
inline constexpr int kPatternRunStates = 10;  // the nine kernels' classes and the combined test

class MemoryPatternTest;

struct PatternFirstError {
    uint16_t code = 0;  // low byte the block's error code, high byte the processor (several processors)
    uint16_t errorFlags = 0;
    uint64_t failAddress = 0;
    uint32_t expected = 0;
    uint32_t actual = 0;
    bool physicalKnown = true;  // false in a virtual run: the address is a linear one
};

struct PatternRunState {
    // options, written by Execute before the workers start
    uint64_t startLimit = 0x400000;
    uint64_t endLimit = 0xFFFFFFFF;
    std::atomic<uint32_t> passes{1};
    uint32_t cacheMultiplier = 4;
    uint64_t cacheBlockThreshold = 0;
    uint8_t cacheToggle = 0, stopOnError = 0, parity = 0, errorCorrection = 0, subBlock = 0, forceCache = 0,
            forceCacheState = 0, presetCoverage = 0, buffered = 0;
    uint32_t coverageEntered = 3;
    uint32_t coverageTarget = 3;
    uint32_t seed = 1;
    uint8_t kernelSelected[kCombinedKernelCount] = {};  // the combined test
    // launch
    plat::Window window = 0;
    int32_t recordNumber = 0;
    MemoryPatternTest* launched = nullptr;
    // processors
    uint8_t boxesMode = 0;       // the record's multi-processor mode: the processor boxes exist
    uint8_t multiProcessor = 0;  // this launch: the boxes exist or several workers run
    uint8_t selected[kMaxPatternWorkers] = {};
    uint32_t threadCount = 0;
    uint32_t finishedCount = 0;
    uint32_t passGeneration = 0;  // moves at every survey: a barrier never misses its pass's end
    uint64_t walkCursor = 0;      // where the pass's shared walk goes on (under MemoryLock)
    // pass totals
    plat::MemoryStatus memoryStatus{};
    uint64_t available = 0, tested = 0;
    uint32_t coverage = 0;
    uint64_t lowest = ~0ull, highest = 0, smallest = ~0ull, biggest = 0;
    bool virtualBlocks = false;  // a block tested without its physical addresses
    int32_t progress = 0;
    // The figure last posted and its pass: the workers post one gauge, which
    // never goes back within a pass.
    std::mutex postMutex;
    uint32_t postedGeneration = 0;
    int32_t posted = -1;
    // The gauge: bytes of the pass's walk done, and the walk the survey saw.
    // A physical range the system hands out again counts each time, so the
    // gauge follows the work rather than the distinct memory.
    uint64_t walked = 0, walkTotal = 0;
    // run flags
    // The passes whose first-worker steps are done: a worker still in the
    // barrier of a pass cannot start them again once another is in the next.
    uint32_t statisticsDone = 0, statusDone = 0, summaryDone = 0;
    uint8_t running = 0, chipsetOwnerTaken = 0,
            cacheOwnerTaken = 0, toggleState = 0;
    PatternFirstError first;
    uint16_t chipsetStatus = 0;
    PatternModelState sharedModel;  // the saved chipset command of the launch
    uint32_t noiseRunCounter = 0;
    // The combined test's workers post its heading line at most every 2 s.
    std::atomic<uint32_t> lastThrottledPost{0};
    std::atomic<uint8_t> throttleBusy{0};
};
