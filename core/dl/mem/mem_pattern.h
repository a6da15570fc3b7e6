// The memory pattern tests: one design with a member per block kernel. A
// launched test starts one worker thread per selected processor, pinned to
// it; each worker builds a per-thread twin of the test and runs the run loop
// on it over all the memory it can lock, block by block. The workers of a
// class share its PatternRunState. Every processor the process may use is
// selected unless its box is cleared, and the workers take the blocks of one
// shared walk, so each block is tested once, by one of them, and the kernels'
// waits overlap.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dl_params_classes.h"
#include "mem_kernel_call.h"
#include "mem_pattern_hw.h"
#include "mem_test.h"
#include "platform/memstatus.h"

inline constexpr int kProcessorBoxes = 8;
inline constexpr int kMaxPatternWorkers = 32;  // the width of a processor mask
inline constexpr int kCombinedKernelCount = 8;
inline constexpr uint32_t kStopPassIndex = 0x7FFE;
inline constexpr uint32_t kSweepKB[3] = {32, 64, 128};

enum class RunVariant : uint8_t { A, B };

// One row of the family table.
struct PatternMember {
    uint32_t nameId;
    uint32_t keywordId;
    uint16_t testCode;
    PatternKernel kernel;
    RunVariant variant;
    bool seedControl;
    bool bufferedControl;
    uint32_t userLevelMask;
    uint8_t runRemotely;
    uint8_t quickTest;
    uint8_t longTest;
};

struct PatternFirstError {
    uint16_t code = 0;  // low byte the block's error code, high byte the processor (several processors)
    uint16_t errorFlags = 0;
    uint64_t failAddress = 0;
    uint32_t expected = 0;
    uint32_t actual = 0;
    bool physicalKnown = true;  // false in a virtual run: the address is a linear one
};

class MemoryPatternTest;

// Class-wide state of one pattern test class, shared by its workers.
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
};

// The parameter controls of a launched test (the twins have none).
struct PatternControls {
    std::unique_ptr<ZVXTestParametersRecord> block;
    std::unique_ptr<ZVXSpinButton> startAddress, endAddress, loop, multiplier, coverage, seed;
    std::unique_ptr<ZVXCheckBox> cacheToggle, stopOnError, parity, errorCorrection, subBlock, forceCache,
        forceCacheState, presetCoverage, buffered;
    std::unique_ptr<ZVXCheckBox> kernels[kCombinedKernelCount];
    std::unique_ptr<ZVXCheckBox> processors[kProcessorBoxes];
};

class MemoryPatternTest : public MemoryDiagnosticTest {
public:
    MemoryPatternTest(const PatternMember& member, PatternRunState& state, uint32_t nameId, uint32_t keywordId,
                      int32_t testId, DiagnosticDevice* device);
    ~MemoryPatternTest() override;

    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // What one worker thread's runs came to.
    struct WorkerOutcome {
        bool ran = false;
        bool failed = false;
    };
    // The worker thread's routine on the launched test: 1 when its last run passed.
    static uint32_t WorkerThread(MemoryPatternTest* launched, WorkerOutcome* outcome);
    // One processor's run on a twin (processor = slot + 1): 1 passed, 0 failed.
    int RunTest(int processor);

    const PatternMember& Member() const { return member_; }
    PatternRunState& RunState() const { return state_; }
    PatternControls& Controls() { return controls_; }
    // The kernels of a launch run through this; tests install fault-injecting ones.
    void SetKernelRunner(std::shared_ptr<KernelRunner> runner) { runner_ = std::move(runner); }
    KernelRunner& Runner() const { return *runner_; }
    bool IsTwin() const { return twin_; }
    // What the workers do on the launched test, one at a time: its thread
    // data block and message area are not shared between threads otherwise.
    uint8_t SharedCheckTerminate();
    void SharedHeartbeat(bool on);
    std::recursive_mutex& LaunchedLock() { return launchedMutex_; }

protected:
    // A per-thread twin of this class bound to the launched test.
    virtual std::unique_ptr<MemoryPatternTest> MakeTwin() = 0;
    // The kernel(s) of one sub-block: the pass result of this call.
    virtual int TestSubBlock(uint64_t physical, uint64_t linear, uint32_t size, uint32_t subIndex,
                             uint16_t* errorCode);
    // One kernel call on the sub-block under the exception handling of the
    // run loop: posts "Exception Error" for a caught fault.
    int CallKernel(PatternKernel kernel, uint64_t physical, uint64_t linear, uint32_t size, uint32_t extra,
                   uint16_t* errorCode);
    // The same; a failure is tried once more with the cache off when `retry`
    // is set and the model can switch it off (the retry gets retryExtra).
    int CallKernelRetry(PatternKernel kernel, uint64_t physical, uint64_t linear, uint32_t size, uint32_t extra,
                        uint32_t retryExtra, uint16_t* errorCode, bool retry);
    // The status line of a block heading or a trap text.
    virtual void PostHeadingLine(const char* text);
    // The user levels of the "Block %d from" lines.
    virtual int32_t BlockLineMask() const;
    uint32_t KernelSeed(uint32_t subIndex) const;
    void MarkTwin(MemoryPatternTest* launched) {
        twin_ = true;
        launched_ = launched;
    }
    MemoryPatternTest* Launched() { return launched_ ? launched_ : this; }
    // A twin's walks stop for the launched test's stop request.
    bool WalkStopRequested() override { return Launched()->SharedCheckTerminate() != 0; }

    void LoadText(uint32_t id, char* text) const;
    void PostFailureReport();

    PatternControls controls_;
    MemoryPatternTest* launched_ = nullptr;

private:
    struct Pass;
    void RunPass(Pass& p);
    void EndPassOnUnlockFailure(Pass& p, const TestBlock& block);
    // The next block of the pass's shared walk (or the rest of an allocation
    // this worker took), under MemoryLock.
    void SearchBlock(Pass& p, TestBlock* block, const PageBitmap& passMap, const PageBitmap& claims,
                     plat::CriticalSection* claimLock);
    // Posts the gauge of the pass `generation` unless a higher figure of it,
    // or a later pass, was posted already; false when the post failed.
    bool PostGauge(int32_t percent, uint32_t generation);
    void AdvanceProgress(Pass& p, bool takeFirstError);
    void TestBlockSweeps(Pass& p, const TestBlock& block);
    void ReleaseTestBlock(Pass& p, const TestBlock& block, bool* ok);
    void EndOfPass(Pass& p);
    void PassCleanup(Pass& p);
    // The stress test: take up to 100 blocks in rounds, then test them all.
    void StressBlockPhases(Pass& p);
    void StressRelease(Pass& p, bool clearLinear);
    void ProcessorPrefix(char* text, size_t size, int processor) const;

    PatternModelState model_;
    // The block whose sub-blocks the kernels are testing (its runs place a
    // failing cell).
    const TestBlock* currentBlock_ = nullptr;
    bool failAddressKnown_ = true;  // FailAddress is physical (not of a virtual run)

    const PatternMember& member_;
    PatternRunState& state_;
    std::shared_ptr<KernelRunner> runner_;
    bool twin_ = false;
    std::recursive_mutex launchedMutex_;
};

// The twin of a member: the same class without controls, bound to the
// launched test.
template <class Base>
class PatternTwin final : public Base {
public:
    explicit PatternTwin(MemoryPatternTest* launched)
        : Base(launched->GetNameId(), launched->Member().keywordId, launched->GetTestId(), launched->GetDevice()) {
        this->MarkTwin(launched);
    }
};

#define VSL_PATTERN_MEMBER(Class)                                                                        \
    class Class : public MemoryPatternTest {                                                             \
    public:                                                                                              \
        Class(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);           \
                                                                                                         \
    protected:                                                                                           \
        std::unique_ptr<MemoryPatternTest> MakeTwin() override;                                          \
    };                                                                                                   \
    using Class##X = PatternTwin<Class>;

VSL_PATTERN_MEMBER(MemoryAddressTest)
VSL_PATTERN_MEMBER(MemoryDrainTest)
VSL_PATTERN_MEMBER(MemoryMarchTest)
VSL_PATTERN_MEMBER(MemoryNoiseTest)
VSL_PATTERN_MEMBER(MemoryRandAddrTest)
VSL_PATTERN_MEMBER(MemoryRandDatPatTest)
VSL_PATTERN_MEMBER(MemoryRWCTest)
VSL_PATTERN_MEMBER(MemoryWalkTest)

// The combined test: the chosen kernels one after another on every sub-block.
class MemoryMATTest : public MemoryPatternTest {
public:
    MemoryMATTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);

protected:
    std::unique_ptr<MemoryPatternTest> MakeTwin() override;
    int TestSubBlock(uint64_t physical, uint64_t linear, uint32_t size, uint32_t subIndex,
                     uint16_t* errorCode) override;
    void PostHeadingLine(const char* text) override;
    int32_t BlockLineMask() const override;
};
using MemoryMATTestX = PatternTwin<MemoryMATTest>;

// The stress test: the random data kernel with its pattern and the
// complement, seeded once per call.
class MemoryStressTest : public MemoryPatternTest {
public:
    MemoryStressTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);

protected:
    std::unique_ptr<MemoryPatternTest> MakeTwin() override;
};
using MemoryStressTestX = PatternTwin<MemoryStressTest>;

#undef VSL_PATTERN_MEMBER

// The family table and each class's run state (tests read them).
const PatternMember& PatternMemberOf(PatternKernel kernel);
extern const PatternMember kCombinedMember;
PatternRunState& PatternRunStateOf(uint16_t testCode);
// The memory driver the runs use: the library's unless one is set here
// (in-process runs without Initialize; kInvalidHandle goes back).
void SetPatternDriver(plat::Handle driver);
plat::Handle PatternDriverHandle();
// The options back to the quick-test values and one processor (what a
// launch of an object without its record runs with).
void ResetPatternOptions(PatternRunState& state);
// At most this many workers (0: one per processor the process may use);
// tests and the benchmark fix the count with it.
void SetPatternWorkerLimit(uint32_t limit);
// The processors a block-partitioned run can have workers on.
uint32_t PatternWorkerProcessors();
// The order of the combined test's kernel boxes.
extern const PatternKernel kCombinedKernels[kCombinedKernelCount];
