// The run the memory pattern tests share: one design with a member per
// block kernel, each member in a file of its own. A launched test starts one
// worker thread per selected processor, pinned to it; each worker builds a
// per-thread twin of the test and runs the run loop on it over all the
// memory it can lock, block by block. The workers of a class share its
// PatternRunState. Every processor the process may use is selected unless
// its box is cleared, and the workers take the blocks of one shared walk, so
// each block is tested once, by one of them, and the kernels' waits overlap.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <vector>

#include "dl_params_classes.h"
#include "mem_kernel_call.h"
#include "mem_pattern_hw.h"
#include "mem_pattern_run.h"
#include "mem_test_base.h"
#include "platform/memstatus.h"

inline constexpr int kProcessorBoxes = 8;
inline constexpr uint32_t kStopPassIndex = 0x7FFE;
inline constexpr uint32_t kSweepKB[3] = {32, 64, 128};
inline constexpr uint32_t kRwcFirstPattern = 0x55555555;  // the W/R/C kernel's first pass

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
                      int32_t testId, MemoryDevice* device);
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
    // One worker's pass: where its walk is and what it holds.
    struct Pass {
        int processor = 1;
        bool several = false;
        bool nt = false;
        plat::Handle driver = plat::kInvalidHandle;
        bool cacheAvailable = false, cacheForcedOn = false, chipsetOwner = false, cacheOwner = false;
        bool startingCacheState = true;
        bool cacheState = true;
        int passResult = 1;
        bool anyPassFailed = false;
        uint16_t errorCode = 0;
        uint64_t cursor = 0, next = 0;
        uint32_t passIndex = 0;
        int32_t lastDisplaced = 0;
        uint32_t generation = 0;  // the pass's, as its survey left it
        bool terminateSeen = false;
        bool skipEndOfPass = false;
        bool endSweeps = false;
        bool stress = false;
        memk::UtilPortIo ports;
        // The stress test's held blocks and acquisition values.
        std::vector<TestBlock> held;
        uint32_t highestLoad = 0;
        uint32_t nonRising = 0;
        uint32_t freeEstimateKB = 0;
    };

    // A per-thread twin of this class bound to the launched test.
    virtual std::unique_ptr<MemoryPatternTest> MakeTwin() = 0;
    // The blocks of one pass: the walk, block by block (the stress test
    // takes its blocks first, then tests them).
    virtual void TestPassBlocks(Pass& p);
    // After the end of a pass: what the pass still holds goes back.
    virtual void ReleaseHeldBlocks(Pass& p) { (void)p; }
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

    void PostFailureReport();

    // What the pass loops share.
    void EndPassOnUnlockFailure(Pass& p, const TestBlock& block);
    void AdvanceProgress(Pass& p, bool takeFirstError);
    void TestBlockSweeps(Pass& p, const TestBlock& block);
    void ReleaseTestBlock(Pass& p, const TestBlock& block, bool* ok);
    // The top of the walks: the machine's memory, holes below 4 GB included.
    uint64_t SearchCeiling() const;
    // The pass's coverage bitmap: the pass map with "Preset Coverage", else none.
    PageBitmap PassMap() const;
    // The share of testable memory the pass map covers (under the memory lock).
    uint32_t PassCoverage(const PageBitmap& passMap) const;
    // The block lies within the start and end address of the launch.
    bool InsideLimits(const TestBlock& block) const;

    PatternControls controls_;
    MemoryPatternTest* launched_ = nullptr;

private:
    void RunPass(Pass& p);
    // The next block of the pass's shared walk (or the rest of an allocation
    // this worker took), under MemoryLock.
    void SearchBlock(Pass& p, TestBlock* block, const PageBitmap& passMap, const PageBitmap& claims,
                     plat::CriticalSection* claimLock);
    // Posts the gauge of the pass `generation` unless a higher figure of it,
    // or a later pass, was posted already; false when the post failed.
    bool PostGauge(int32_t percent, uint32_t generation);
    void EndOfPass(Pass& p);
    void PassCleanup(Pass& p);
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
        : Base(launched->GetNameId(), launched->Member().keywordId, launched->GetTestId(), launched->Device()) {
        this->MarkTwin(launched);
    }
};

// A member of the family whose kernel is all it adds (the class of each
// test's own file).
#define VSL_PATTERN_MEMBER(Class)                                                                        \
    class Class : public MemoryPatternTest {                                                             \
    public:                                                                                              \
        Class(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device);                \
                                                                                                         \
    protected:                                                                                           \
        std::unique_ptr<MemoryPatternTest> MakeTwin() override;                                          \
    };                                                                                                   \
    using Class##X = PatternTwin<Class>;

// Its constructor and twin, on the member's row of the family table.
#define VSL_DEFINE_PATTERN_MEMBER(Class, Kernel)                                                          \
    Class::Class(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device)              \
        : MemoryPatternTest(PatternMemberOf(PatternKernel::Kernel),                                       \
                            PatternRunStateOf(device->State(), PatternMemberOf(PatternKernel::Kernel).testCode), \
                            nameId, keywordId, testId, device) {}                                         \
    std::unique_ptr<MemoryPatternTest> Class::MakeTwin() { return std::make_unique<Class##X>(this); }

// The family table and each class's run state (tests read them).
const PatternMember& PatternMemberOf(PatternKernel kernel);
extern const PatternMember kCombinedMember;
// The run state of a class in the module's state, by its test code (the
// combined test's is that of code 0).
PatternRunState& PatternRunStateOf(MemoryModuleState& module, uint16_t testCode);
// The options back to the quick-test values and one processor (what a
// launch of an object without its record runs with).
void ResetPatternOptions(PatternRunState& state);
// The processors a block-partitioned run can have workers on, at most
// `limit` (0: no limit).
uint32_t PatternWorkerProcessors(uint32_t limit);
// The order of the combined test's kernel boxes.
extern const PatternKernel kCombinedKernels[kCombinedKernelCount];
// What the run loops of the module ask of its memory model.
PatternHardware& PatternHardwareOf(const MemoryModuleState& module);
// The run-time library's generator seeded from the clock: (first << 16) + second.
uint32_t PatternClockSeed();
// The search goes on while the cursor lies inside the address space.
inline bool SearchGoesOn(uint64_t next) { return next != 0 && next < kAddressSpaceTop; }
