/*
 * Runs the pattern memory tests: builds their option controls, starts one worker thread per chosen
 * processor, and lets each worker's twin object walk memory block by block through a test kernel.
 * Control goes from Execute through WorkerThread, RunTest, RunPass, TestPassBlocks and
 * TestBlockSweeps to TestSubBlock, which calls the kernel. The workers share one PatternRunState:
 * memoryLock mainly guards the walk and the statistics, runStateLock the thread counts and the
 * first error. EndOfPass is the barrier where workers meet between passes. After joining them,
 * Execute posts at most one outcome for the whole launch.
 */
#include "mem_pattern.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "dl_error_list.h"
#include "dl_text.h"
#include "mem_ids.h"
#include "mem_model_link.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/hardware.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kAllLevels = 0xFFFFFFFFu;
constexpr uint32_t kNotEndUsers = 0xFFFFFFFCu;
// Poll interval of the end-of-pass barrier, and the pause after each pass of a run with several
// passes.
constexpr uint32_t kBarrierPollMs = 15;
constexpr uint32_t kThreadSpacingMs = 100;
// A code picks the run state in PatternRunStateOf and goes into the error record, so two tests
// that need separate states there cannot share one.
constexpr uint16_t kAddressCode = 4, kDrainCode = 17, kMarchCode = 32, kNoiseCode = 14, kRandAddrCode = 15,
                   kRandDataCode = 11, kRwcCode = 3, kWalkCode = 5, kStressCode = 38;
constexpr uint32_t kMaskChipset = 0xA0, kUnmaskChipset = 0x5F0;
// One page above the start of the page maps, so the smallest end address still leaves room for the
// page at 0x400000.
constexpr uint64_t kEndAddressMinimum = 0x401000;

// One row per single test, found by kernel and compared by address, so a kernel must not appear
// twice. Variant A tests a block whole unless sub-blocks are asked for and fit evenly; variant B
// always splits it and skips blocks below the cache threshold.
const PatternMember kMembers[] = {
    {IDS_ADDRESS_TEST, IDS_KEY_ADDR, kAddressCode, PatternKernel::Address, RunVariant::A, false, false, kAllLevels, 1},
    {IDS_DRAIN_TEST, IDS_KEY_DRAIN, kDrainCode, PatternKernel::Drain, RunVariant::A, false, false, kNotEndUsers, 0},
    {IDS_MARCH_TEST, IDS_KEY_MARCH, kMarchCode, PatternKernel::March, RunVariant::B, false, false, kAllLevels, 1},
    {IDS_NOISE_TEST, IDS_KEY_NOISE, kNoiseCode, PatternKernel::Noise, RunVariant::B, false, false, kAllLevels, 1},
    {IDS_RANDOM_ADDRESS_TEST, IDS_KEY_RADR, kRandAddrCode, PatternKernel::RandAddr, RunVariant::B, true, false,
     kAllLevels, 1},
    {IDS_RANDOM_DATA_TEST, IDS_KEY_RDAP, kRandDataCode, PatternKernel::RandData, RunVariant::B, true, true, kAllLevels,
     1},
    {IDS_RWC_TEST, IDS_KEY_RWC, kRwcCode, PatternKernel::Rwc, RunVariant::B, false, true, kAllLevels, 1},
    {IDS_WALK_TEST, IDS_KEY_WALK, kWalkCode, PatternKernel::Walk, RunVariant::B, false, true, kAllLevels, 1},
    {IDS_STRESS_TEST, IDS_KEY_STRESS, kStressCode, PatternKernel::Stress, RunVariant::B, true, true, kAllLevels, 1},
};

// Tests build the module state without Initialize; the locks exist for every run.
void EnsureModuleLocks(MemoryModuleState& s) {
    // The static mutex makes the creation happen once when two tests start together. The claim
    // map's lock is made on NT only, the one platform where blocks are claimed.
    static std::mutex once;
    std::lock_guard<std::mutex> guard(once);
    if (!s.runStateLock) s.runStateLock = std::make_unique<plat::CriticalSection>();
    if (!s.memoryLock) s.memoryLock = std::make_unique<plat::CriticalSection>();
    if (s.IsNt() && !s.claimMapLock) s.claimMapLock = std::make_unique<plat::CriticalSection>();
}

// The end address a pattern test starts with: the last address of the
// machine's memory. Memory that ends above what the 32-bit field holds keeps
// its largest value, the end of memory, and the title names the real end.
struct EndAddressControl {
    // The control holds signed 32-bit values, so an address above 2 GB is kept as its bit pattern
    // and read back as unsigned in Execute.
    int32_t value;
    // Either the plain title string or the id AddMsgEx returned for a title with the real end in
    // it.
    int32_t titleId;
};

// A ceiling of 0x80000000 gives 0x7FFFFFFF with the plain title. A ceiling of 0x240000000 gives
// 0xFFFFFFFF and a title that ends in (23FFFFFFFh).
EndAddressControl EndAddressOf(uint64_t ceiling, const DiagnosticLibrary* library) {
    const int32_t title = IDS_TITLE_END_ADDRESS;
    // A ceiling too low for the control's range selects the largest value, which means no upper
    // limit, instead of a value below the minimum.
    if (ceiling <= kEndAddressMinimum) return {static_cast<int32_t>(0xFFFFFFFFu), title};
    const uint64_t last = ceiling - 1;
    if (last <= 0xFFFFFFFFull) return {static_cast<int32_t>(static_cast<uint32_t>(last)), title};
    char name[kMemTextSize] = "";
    if (library) library->LoadModuleString(IDS_TITLE_END_ADDRESS, name, sizeof name);
    char text[2 * kMemTextSize];
    std::snprintf(text, sizeof text, "%s (%" PRIX64 "h)", name, last);
    return {static_cast<int32_t>(0xFFFFFFFFu), static_cast<int32_t>(AddMsgEx(text))};
}


// Pins the calling thread to the processors of the mask that the machine
// offers (on the host, those the process may run on, numbered from 0).
bool PinToMask(uint32_t mask) {
    plat::Machine& m = plat::machine();
    // Processors that are not active drop out of the mask. When nothing is left the call fails,
    // and the worker skips that slot instead of running unpinned.
    const uint32_t usable = mask & m.active_processor_mask();
    return usable != 0 && m.set_thread_affinity(usable);
}

// The stress test's workers each take all the memory they can hold, in
// rounds, so it keeps its design: one worker per chosen processor box.
bool SharesTheWalk(const PatternMember& member) { return member.kernel != PatternKernel::Stress; }

}  // namespace

// Joins two draws because rand is only guaranteed to give 15 bits: 0x1234 and 0x0056 become
// 0x12340056. The clock counts whole seconds, so two calls within the same second normally return
// the same seed.
uint32_t PatternClockSeed() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const uint32_t first = static_cast<uint32_t>(std::rand());
    const uint32_t second = static_cast<uint32_t>(std::rand());
    return (first << 16) + second;
}

// The index here is also the index into kernelSelected and the kernel check boxes.
// CreateTestRecord shows Drain, index 7, first through its own order table, which must change
// along with this list.
const PatternKernel kCombinedKernels[kCombinedKernelCount] = {
    PatternKernel::Address, PatternKernel::March, PatternKernel::Noise, PatternKernel::RandAddr,
    PatternKernel::RandData, PatternKernel::Rwc, PatternKernel::Walk, PatternKernel::Drain};
// The combined test is recognised by the address of this object, since its test code is the same
// as the noise test's.
const PatternMember kCombinedMember = {IDS_MAT_TEST, IDS_KEY_MAT, kNoiseCode, PatternKernel::Address, RunVariant::A,
                                       true, false, kNotEndUsers, 0};

// A kernel without a row gets the Address row, so the reference is valid for any argument.
const PatternMember& PatternMemberOf(PatternKernel kernel) {
    for (const PatternMember& m : kMembers)
        if (m.kernel == kernel) return m;
    return kMembers[0];
}

PatternRunState& PatternRunStateOf(MemoryModuleState& module, uint16_t testCode) {
    // The combined test shares the noise test's code but not its state.
    PatternRunState* runs = module.patternRuns;
    // The slots follow the rows of kMembers. Looking up the combined test by its own code, 14,
    // would give the noise test's slot; the tenth is reached with a code that no row uses.
    switch (testCode) {
    case kAddressCode: return runs[0];
    case kDrainCode: return runs[1];
    case kMarchCode: return runs[2];
    case kNoiseCode: return runs[3];
    case kRandAddrCode: return runs[4];
    case kRandDataCode: return runs[5];
    case kRwcCode: return runs[6];
    case kWalkCode: return runs[7];
    case kStressCode: return runs[8];
    default: return runs[9];
    }
}

// A limit of 0 means no limit. With 8 processors a limit of 4 gives 4 workers and a limit of 16
// gives 8; off NT there is one worker whatever the limit.
uint32_t PatternWorkerProcessors(uint32_t limit) {
    if (GetWindowsVersion() != kPlatformNt) return 1;
    uint32_t n = plat::machine().processor_count();
    if (n == 0) n = 1;
    if (n > kMaxPatternWorkers) n = kMaxPatternWorkers;
    return limit && limit < n ? limit : n;
}

// These values match the defaults of the controls, and Execute keeps them for any option whose
// control was not created.
void ResetPatternOptions(PatternRunState& s) {
    s.startLimit = 0x400000;
    s.endLimit = 0xFFFFFFFF;
    s.passes = 1;
    s.cacheMultiplier = 4;
    s.cacheToggle = s.stopOnError = s.parity = s.errorCorrection = s.subBlock = s.forceCache = s.forceCacheState =
        s.presetCoverage = s.buffered = 0;
    s.coverageEntered = 3;
    s.seed = 1;
    std::memset(s.kernelSelected, 0, sizeof s.kernelSelected);
    s.boxesMode = s.multiProcessor = 0;
}

PatternHardware& PatternHardwareOf(const MemoryModuleState& module) {
    // The class declares no fields and gets the model state with each call, so one object can
    // serve every module that brings no hardware of its own.
    static ModelPatternHardware defaults;
    return module.patternHardware ? *module.patternHardware : defaults;
}

// --- the test object ---------------------------------------------------------

MemoryPatternTest::MemoryPatternTest(const PatternMember& member, PatternRunState& state, uint32_t nameId,
                                     uint32_t keywordId, int32_t testId, MemoryDevice* device)
    : MemoryDiagnosticTest(nameId, keywordId, testId, device),
      member_(member),
      state_(state),
      runner_(std::make_shared<KernelRunner>()) {}

MemoryPatternTest::~MemoryPatternTest() = default;

uint64_t MemoryPatternTest::SearchCeiling() const {
    const MemoryModuleState& s = State();
    return s.physicalCeiling > s.totalPhysicalMemory ? s.physicalCeiling : s.totalPhysicalMemory;
}

// Without preset coverage the map is null, which turns marking and counting into no-ops in the
// page-bitmap functions.
PageBitmap MemoryPatternTest::PassMap() const {
    return state_.presetCoverage ? State().passCoverageMap : PageBitmap{};
}

// Percentage of the testable memory marked so far in this pass. A null map leaves the count at 0
// and so gives 0 percent. TestPassBlocks repeats the calculation where it already holds
// memoryLock.
uint32_t MemoryPatternTest::PassCoverage(const PageBitmap& passMap) const {
    const MemoryModuleState& module = State();
    StateLock memory(module.memoryLock);
    uint64_t tested = 0;
    if (passMap) CountMarkedBytes(passMap, module.coverageMapSize, &tested);
    return CoveragePercent(tested, module.testableMemorySize);
}

// The end address is a 32-bit setting: its largest value, the default, means
// the end of memory, so RAM above 4 GB is tested too.
bool MemoryPatternTest::InsideLimits(const TestBlock& block) const {
    const PatternRunState& s = state_;
    const uint64_t end = s.endLimit >= 0xFFFFFFFFull ? UINT64_MAX : s.endLimit;
    bool inside = true;
    // Each physical run of the block must fit by itself. The test uses the last byte, so a run of
    // 0x100000 bytes at 0x400000 is accepted with an end address of 0x4FFFFF.
    ForEachRun(block, [&](uint64_t p, uint64_t n) { inside = inside && p >= s.startLimit && p + n - 1 <= end; });
    return inside;
}

// Creates the control objects, adds them to the parameter block between Begin and End, then
// registers the record with the block's offset. The order of the Add calls is the order in the
// block.
bool MemoryPatternTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    PatternControls& c = controls_;
    const bool combined = &member_ == &kCombinedMember;
    c.block = std::make_unique<ZVXTestParametersRecord>(library);
    c.startAddress = std::make_unique<ZVXSpinButton>(library, IDS_KEY_START_ADDR);
    c.endAddress = std::make_unique<ZVXSpinButton>(library, IDS_KEY_END_ADDR);
    c.loop = std::make_unique<ZVXSpinButton>(library, IDS_KEY_LOOP);
    c.multiplier = std::make_unique<ZVXSpinButton>(library, IDS_KEY_CBLKSZMULT);
    c.coverage = std::make_unique<ZVXSpinButton>(library, IDS_KEY_COVERAGE);
    c.cacheToggle = std::make_unique<ZVXCheckBox>(library, IDS_KEY_CACHTOGGLE);
    c.stopOnError = std::make_unique<ZVXCheckBox>(library, IDS_KEY_STOP_ON_ERROR);
    c.parity = std::make_unique<ZVXCheckBox>(library, IDS_KEY_PARITY);
    c.errorCorrection = std::make_unique<ZVXCheckBox>(library, IDS_KEY_EDC);
    c.subBlock = std::make_unique<ZVXCheckBox>(library, IDS_KEY_SUB_BLOCK);
    c.forceCache = std::make_unique<ZVXCheckBox>(library, IDS_KEY_FORCECACHE);
    c.forceCacheState = std::make_unique<ZVXCheckBox>(library, IDS_KEY_CACHESTATE);
    c.presetCoverage = std::make_unique<ZVXCheckBox>(library, IDS_KEY_PRESETCOVR);
    // Seed and buffered controls exist only for tests that use them; elsewhere the pointers stay
    // null and Execute leaves the option alone.
    if (member_.seedControl) c.seed = std::make_unique<ZVXSpinButton>(library, IDS_KEY_SEED);
    if (member_.bufferedControl) c.buffered = std::make_unique<ZVXCheckBox>(library, IDS_KEY_BUFFERED);
    if (combined)
        for (int i = 0; i < kCombinedKernelCount; ++i)
            c.kernels[i] = std::make_unique<ZVXCheckBox>(library, PatternMemberOf(kCombinedKernels[i]).keywordId);

    // Multi-processor mode and the processor boxes.
    state_.boxesMode = GetWindowsVersion() == kPlatformNt && ProcessorCount > 1 ? 1 : 0;
    int boxes = 0;
    if (state_.boxesMode) {
        const SystemInfoRecord& info = State().moduleSystemInfo;
        for (int i = 0; i < ProcessorCount && i < kProcessorBoxes; ++i) {
            const uint16_t speed = info.Processors[i].SpeedMHz;
            // A processor without a usable speed gets no box. Its slot stays null instead of being
            // closed up, so that the index remains the processor's number.
            if (speed == 0 || speed == 0xFFFF) continue;
            c.processors[i] = std::make_unique<ZVXCheckBox>(library, IDS_KEY_P1 + i);
            ++boxes;
        }
        // Without a box nobody could choose a processor: run on the first.
        if (!boxes) state_.boxesMode = 0;
    }
    state_.multiProcessor = state_.boxesMode;

    const int32_t all = kMaskAll;
    bool ok = c.block->Begin(GetTestId());
    // The Add call stands left of &&, so later controls are still added after one has failed,
    // while ok remembers the failure.
    auto spin = [&](ZVXSpinButton* b, uint32_t title, int32_t min, int32_t max, int32_t quick, int32_t lng,
                    int32_t base) { ok = b->Add(title, 0, min, max, quick, lng, base, all) && ok; };
    auto box = [&](ZVXCheckBox* b, uint32_t title) { ok = b->Add(title, 0, 0, all) && ok; };
    const int32_t top = static_cast<int32_t>(0xFFFFFFFFu);
    const EndAddressControl end = EndAddressOf(SearchCeiling(), library);
    spin(c.startAddress.get(), IDS_TITLE_START_ADDRESS, 0x400000, top, 0x400000, 0x400000, 16);
    spin(c.endAddress.get(), end.titleId, static_cast<int32_t>(kEndAddressMinimum), top, end.value, end.value, 16);
    if (combined) spin(c.seed.get(), IDS_TITLE_SEED, 0, top, 1, 1, 16);
    spin(c.loop.get(), IDS_LOOP, 1, 0x7FFF, 1, 4, 10);
    // The combined test has already added its seed above, ahead of the loop count, and must not
    // add it twice.
    if (member_.seedControl && !combined) spin(c.seed.get(), IDS_TITLE_SEED, 0, top, 1, 1, 16);
    if (!combined) {
        spin(c.multiplier.get(), IDS_TITLE_CACHE_MULTIPLIER, 1, 10, 4, 4, 10);
        if (c.buffered) box(c.buffered.get(), IDS_TITLE_BUFFERED);
        box(c.cacheToggle.get(), IDS_TITLE_CACHE_TOGGLE);
    }
    box(c.stopOnError.get(), IDS_STOP_ON_ERROR);
    box(c.parity.get(), IDS_TITLE_PARITY);
    box(c.errorCorrection.get(), IDS_TITLE_EDC);
    box(c.subBlock.get(), IDS_TITLE_SUB_BLOCK);
    if (combined) {
        spin(c.multiplier.get(), IDS_TITLE_CACHE_MULTIPLIER, 1, 10, 4, 4, 10);
        box(c.cacheToggle.get(), IDS_TITLE_CACHE_TOGGLE);
    }
    box(c.forceCache.get(), IDS_TITLE_FORCE_CACHE);
    box(c.forceCacheState.get(), IDS_TITLE_FORCE_CACHE_STATE);
    box(c.presetCoverage.get(), IDS_TITLE_PRESET_COVERAGE);
    spin(c.coverage.get(), IDS_TITLE_PERCENT_COVERAGE, 3, 100, 3, 3, 10);
    if (combined) {
        // The boxes in the order of the table: DRAIN first, then the sequence.
        const int order[kCombinedKernelCount] = {7, 0, 1, 2, 3, 4, 5, 6};
        for (int i : order) {
            const uint32_t key = PatternMemberOf(kCombinedKernels[i]).keywordId;
            box(c.kernels[i].get(), key);
        }
    }
    // A run whose workers share the walk is on every processor unless the
    // user clears a box; the stress test runs on the first one.
    bool firstBox = true;
    for (int i = 0; i < kProcessorBoxes && boxes; ++i) {
        if (!c.processors[i]) continue;
        const uint8_t checked = firstBox || SharesTheWalk(member_) ? 1 : 0;
        ok = c.processors[i]->Add(IDS_KEY_P1 + i, checked, checked, all) && ok;
        firstBox = false;
    }
    ok = c.block->End() && ok;

    // Registration takes place even if a control could not be added; the caller still gets false
    // then.
    const bool registered = RegisterRecord({.categoryMask = kMemoryCategory,
                                            .userLevels = member_.userLevelMask,
                                            .remote = member_.runRemotely != 0,
                                            .multiTaskMask = 0x50,
                                            .parameterOffset = c.block->GetOffset()});
    if (&member_ == &PatternMemberOf(PatternKernel::Noise)) state_.noiseRunCounter = 0;
    return ok && registered;
}

// Reads the options into the run state, resets what the last launch left there, chooses the
// processors, starts and joins the workers, and posts the common outcome. The return value is
// false on every path, so the outcome is visible only through the posts.
bool MemoryPatternTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    EnsureModuleLocks(State());
    // The stress test holds most of the memory for long: no heartbeat meanwhile.
    const bool stress = member_.kernel == PatternKernel::Stress;
    if (stress) DisableHeartbeat();
    PatternRunState& s = state_;
    PatternControls& c = controls_;
    const bool combined = &member_ == &kCombinedMember;
    // An option without its control (a test object built without its
    // record) keeps the value the run state holds.
    auto spin = [](const std::unique_ptr<ZVXSpinButton>& b, auto& field) {
        // The step through uint32_t stops sign extension: 0xFFFFFFFF read as -1 would otherwise
        // fill a wider field with ones.
        if (b) field = static_cast<std::remove_reference_t<decltype(field)>>(static_cast<uint32_t>(b->GetValue()));
    };
    auto box = [](const std::unique_ptr<ZVXCheckBox>& b, uint8_t& field) {
        if (b) field = b->IsChecked() ? 1 : 0;
    };
    box(c.cacheToggle, s.cacheToggle);
    box(c.stopOnError, s.stopOnError);
    box(c.parity, s.parity);
    box(c.errorCorrection, s.errorCorrection);
    box(c.subBlock, s.subBlock);
    box(c.forceCache, s.forceCache);
    box(c.forceCacheState, s.forceCacheState);
    box(c.presetCoverage, s.presetCoverage);
    box(c.buffered, s.buffered);
    spin(c.startAddress, s.startLimit);
    spin(c.endAddress, s.endLimit);
    // The pass count is atomic, so the option goes through a plain copy, which keeps the old value
    // when there is no control.
    uint32_t passes = s.passes.load();
    spin(c.loop, passes);
    s.passes = passes;
    spin(c.multiplier, s.cacheMultiplier);
    // Widened before multiplying. A multiplier of 4 and a 512 KB cache give 2097152 bytes; variant
    // B skips smaller blocks.
    s.cacheBlockThreshold = static_cast<uint64_t>(s.cacheMultiplier) * CacheSizeKB * 1024;
    spin(c.coverage, s.coverageEntered);
    // For a single test, 100 becomes 99; the combined test keeps the figure entered.
    s.coverageTarget = !combined && s.coverageEntered > 99 ? 99 : s.coverageEntered;
    spin(c.seed, s.seed);
    // RunTest copies this value into each twin, so all workers start from the same seed setting.
    SeedValue = s.seed;
    if (combined) {
        bool any = false;
        for (int i = 0; i < kCombinedKernelCount; ++i) {
            box(c.kernels[i], s.kernelSelected[i]);
            any = any || s.kernelSelected[i];
        }
        if (!any) {
            char text[kMemTextSize];
            LoadText(2126, text);
            PostStatusTty(text, kMaskAll);
            PostStatusLine(text, kMaskAll, false);
            // With no passes the workers still start and finish, but none of them calls RunPass.
            s.passes = 0;
        }
    }

    {
        StateLock run(State().runStateLock);
        // These counters hold the number of passes already handled. Left over from the last
        // launch, they would make every worker of the new one believe that another had done the
        // once-per-pass work.
        s.statisticsDone = s.statusDone = s.summaryDone = 0;
        s.running = 0;
        s.chipsetOwnerTaken = s.cacheOwnerTaken = 0;
        s.first = PatternFirstError{};
        s.window = window;
        s.recordNumber = recordNumber;
        s.threadCount = s.finishedCount = 0;
        s.launched = this;
    }
    State().GetMemoryStatus(&s.memoryStatus);

    std::memset(s.selected, 0, sizeof s.selected);
    uint32_t chosen = 0;
    if (SharesTheWalk(member_)) {
        // Every processor the process may use; a cleared box leaves its
        // processor out, and the processors beyond the boxes (or without
        // one) run while every box is checked.
        bool everyBox = true;
        for (const auto& b : c.processors)
            if (b && s.boxesMode) everyBox = everyBox && b->IsChecked();
        const uint32_t processors = PatternWorkerProcessors(State().patternWorkerLimit.load());
        for (uint32_t i = 0; i < processors; ++i) {
            const bool boxed = s.boxesMode && i < kProcessorBoxes && c.processors[i];
            // A boxed processor follows its own box, the others follow everyBox: clearing a single
            // box also leaves out every processor without one.
            s.selected[i] = boxed ? c.processors[i]->IsChecked() : everyBox;
            chosen += s.selected[i];
        }
    } else if (!s.boxesMode) {
        // Without boxes the stress test runs in slot 0 only.
        s.selected[0] = 1;
        chosen = 1;
    } else {
        for (int i = 0; i < ProcessorCount && i < kProcessorBoxes; ++i)
            if (c.processors[i]) {
                s.selected[i] = c.processors[i]->IsChecked();
                chosen += s.selected[i];
            }
    }
    // This flag also turns on the processor prefixes in the texts and the processor number in the
    // high byte of error codes.
    s.multiProcessor = s.boxesMode || chosen > 1 ? 1 : 0;
    if (s.multiProcessor) {
        // Cache toggling between blocks is kept for runs with a single worker.
        if (chosen > 1) s.cacheToggle = 0;
        if (chosen == 0) {
            char caption[3 * kMemTextSize], name[kMemTextSize], text[kMemTextSize];
            LoadText(IDS_ERROR_CAPTION, caption);
            LoadText(member_.nameId, name);
            // The bound is the room left less one byte for the terminator, so a long test name is
            // cut short instead of running over the caption.
            std::strncat(caption, ": ", sizeof caption - std::strlen(caption) - 1);
            std::strncat(caption, name, sizeof caption - std::strlen(caption) - 1);
            LoadText(IDS_NO_PROCESSOR_SELECTED, text);
            plat::message_box(0, text, caption, 0);
        }
    }
    s.threadCount = chosen;

    std::vector<std::thread> workers;
    // Sized before the first thread starts, because every worker keeps a pointer to its element
    // and growing the vector could move it.
    std::vector<WorkerOutcome> outcomes(chosen);
    for (uint32_t i = 0; i < chosen; ++i) {
        try {
            workers.emplace_back(&MemoryPatternTest::WorkerThread, this, &outcomes[i]);
        } catch (const std::system_error&) {
            // A thread that could not be created must leave the count, or the workers at the
            // end-of-pass barrier would wait for it. Its slot stays selected and goes to a worker
            // that comes by later.
            StateLock run(State().runStateLock);
            --s.threadCount;
            continue;
        }
        // The workers' kernels switch this test's heartbeat meanwhile: the
        // lock is held for the terminate checks, not for the spacing.
        SharedCheckTerminate();
        plat::sleep_ms(kThreadSpacingMs);
        SharedCheckTerminate();
    }
    // The join comes before the outcomes are read, so they need no lock.
    for (std::thread& t : workers) t.join();
    ActiveMemorySpace().RunEnded();
    // One outcome for the launch: the first error, or a pass when every
    // run passed (a run that failed without an error code reports nothing).
    bool ran = false, failed = false;
    for (const WorkerOutcome& o : outcomes) {
        ran = ran || o.ran;
        failed = failed || o.failed;
    }
    uint16_t firstCode;
    {
        StateLock run(State().runStateLock);
        firstCode = s.first.code;
    }
    // When no worker could be pinned or given a twin, ran stays false and neither outcome is
    // posted.
    if (workers.empty() || (ran && !failed)) PostTestPassed();
    else if (failed && firstCode) PostFailureReport();
    if (!workers.empty()) Sleep(kThreadSpacingMs);

    if (&member_ == &PatternMemberOf(PatternKernel::Noise)) {
        ++s.noiseRunCounter;
        OutputDebugStringW95("NoiseTestCount = %d\n", static_cast<int>(s.noiseRunCounter));
    }
    {
        StateLock run(State().runStateLock);
        // Cleared only now, after the report has used it.
        s.first.code = 0;
    }
    Sleep(500);
    if (stress) EnableHeartbeat();
    FreeMessageArea();
    return false;
}

// Goes through all slots, takes the free ones and runs a twin of the launched test for each. With
// one thread per slot a worker usually gets one, but after its run it looks at the remaining slots
// too, so its outcome may cover several runs.
uint32_t MemoryPatternTest::WorkerThread(MemoryPatternTest* launched, WorkerOutcome* outcome) {
    PatternRunState& s = launched->state_;
    uint32_t result = 0;
    const bool shared = SharesTheWalk(launched->member_);
    for (int i = 0; i < kMaxPatternWorkers; ++i) {
        {
            StateLock run(launched->State().runStateLock);
            // Reading and clearing the slot under one lock gives each processor to a single
            // worker.
            const uint8_t taken = s.selected[i];
            s.selected[i] = 0;
            if (!taken) continue;
        }
        // A shared walk's worker i runs on the i-th processor the process
        // may use; a chosen box on the processor its identification named.
        const uint32_t mask = shared ? 1u << i : launched->GetProcessorAffinityMask(i);
        // The slot is already used up here, so a processor that cannot be pinned is left out of
        // this launch.
        if (!PinToMask(mask)) continue;
        std::unique_ptr<MemoryPatternTest> twin = launched->MakeTwin();
        if (!twin) continue;
        // Processor numbers start at 1 from here on; ProcessorPrefix treats anything lower as no
        // processor.
        const int passed = twin->RunTest(i + 1);
        twin.reset();
        result = passed ? 1 : 0;
        outcome->ran = true;
        outcome->failed = outcome->failed || !passed;
    }
    // This thread reaches no further barrier: the others no longer wait for it.
    StateLock run(launched->State().runStateLock);
    // The check keeps the unsigned count from wrapping below zero.
    if (s.threadCount) --s.threadCount;
    return result;
}

// Copies the first error under the lock, then writes its lines both to the status window and to
// the error record. A missing list or record only drops the record part; the window still gets its
// lines.
void MemoryPatternTest::PostFailureReport() {
    PatternRunState& s = state_;
    VErrorEventList* list = GetErrorEventList();
    PatternFirstError first;
    {
        StateLock run(State().runStateLock);
        first = s.first;
    }
    // The low byte is the error, the high byte the processor: 0x0305 is error 5 on processor 3.
    VErrorClass* record = list ? list->NewError(kMemErrorFamily, member_.testCode, first.code & 0xFF) : nullptr;
    char format[kMemTextSize], label[kMemTextSize], line[2 * kMemTextSize];
    LoadText(IDS_FAILED_ADDRESS, label);
    // The whole address: RAM above 4 GB is tested too. A virtual run knows
    // no physical address.
    if (first.physicalKnown) {
        // An address of 0x140000000 is printed as 140000000h (5242880KB).
        std::snprintf(line, sizeof line, "%s: %" PRIX64 "h (%" PRIu64 "KB)", label, first.failAddress,
                      first.failAddress >> 10);
    } else {
        char where[kMemTextSize];
        FormatPhysical(where, sizeof where, TestBlock{}, first.failAddress);
        std::snprintf(line, sizeof line, "%s: %s", label, where);
    }
    if (s.multiProcessor) {
        char tail[kMemTextSize], more[kMemTextSize];
        LoadText(IDS_ON_PROCESSOR, tail);
        dlfw::format_text(more, sizeof more, tail, {static_cast<int32_t>(first.code >> 8)});
        std::strncat(line, more, sizeof line - std::strlen(line) - 1);
        PostStatusTty(line, kMaskAll);
    }
    PostStatusTty(line, kMaskAuditorDeveloper);
    if (record) record->AddTextItem(line);
    LoadText(IDS_EXPECTED_ACTUAL, format);
    dlfw::format_text(line, sizeof line, format, {first.expected, first.actual});
    PostStatusTty(line, kMaskAuditorDeveloper);
    if (record) record->AddTextItem(line);
    {
        StateLock run(State().runStateLock);
        // The error was found by a twin that no longer exists, so the launched object takes over
        // its values before the location is formatted.
        ErrorFlags = first.errorFlags;
        ChipsetErrorStatus = s.chipsetStatus;
        ExpectedValue = first.expected;
        ActualValue = first.actual;
        char location[kMemTextSize] = {};
        // The location is looked up by physical address. Without one the text stays empty and adds
        // no line to the record.
        if (first.physicalKnown)
            PatternHardwareOf(State()).FormatErrorLocation(*this, first.failAddress, location, sizeof location);
        if (record && location[0]) record->AddTextItem(location);
    }
    if (record) PostError(record);
}

// All workers check the one launched object, so the call is serialised. The mutex is recursive,
// which lets a thread that already holds it enter again.
uint8_t MemoryPatternTest::SharedCheckTerminate() {
    std::lock_guard<std::recursive_mutex> guard(launchedMutex_);
    return CheckTerminate();
}

// Searches and surveys switch the heartbeat off while they hold things up and on again afterwards,
// from several threads; the same mutex as in the terminate check orders those calls.
void MemoryPatternTest::SharedHeartbeat(bool on) {
    std::lock_guard<std::recursive_mutex> guard(launchedMutex_);
    if (on) EnableHeartbeat();
    else DisableHeartbeat();
}

// --- the run loop -----------------------------------------------------------

void MemoryPatternTest::ProcessorPrefix(char* text, size_t size, int processor) const {
    // The text is empty for a single-processor run, so callers can put it in front of a line
    // without a check. The buffer must hold at least one byte.
    text[0] = '\0';
    if (!state_.multiProcessor || processor < 1 || processor > kMaxPatternWorkers) return;
    // The boxes' titles; the processors beyond them are named the same way.
    char title[kMemTextSize];
    if (processor <= kProcessorBoxes) LoadText(IDS_KEY_P1 + processor - 1, title);
    else std::snprintf(title, sizeof title, "P%d", processor);
    std::snprintf(text, size, "%s: ", title);
}

// One worker's whole run on its twin: set up the model, chipset and cache ownership once, run the
// passes, then undo the setup in reverse. The result is 0 as soon as one pass has failed, even if
// later ones pass.
int MemoryPatternTest::RunTest(int processor) {
    PatternRunState& s = state_;
    MemoryModuleState& module = State();
    PatternHardware& hw = PatternHardwareOf(State());
    Pass p;
    p.processor = processor;
    p.several = s.multiProcessor != 0;
    p.nt = module.IsNt();
    p.driver = State().driver;
    p.stress = member_.kernel == PatternKernel::Stress;
    if (s.buffered) BufferedWrites = 1;
    SeedValue = Launched()->SeedValue;

    uint64_t wsMin = 0, wsMax = 0;
    // If the working set could not be raised, both sizes become 0 and the restore at the end is
    // skipped.
    if (p.nt && !RaiseWorkingSet(&wsMin, &wsMax)) wsMin = wsMax = 0;
    ReportTestStart(s.window, s.recordNumber, member_.nameId, p.several, processor);
    // Fills model_, on which the chipset and cache calls below depend; ReleaseMemoryModel at the
    // end is its counterpart.
    hw.SelectMemoryModel(*this, model_);
    bool wasRunning;
    {
        StateLock memory(module.memoryLock);
        wasRunning = s.running;
        s.running = 1;
        // The first worker to arrive becomes the owner. Only owners mask chipset errors or switch
        // the cache for blocks, so two workers never undo each other's setting.
        if (!s.chipsetOwnerTaken) s.chipsetOwnerTaken = 1, p.chipsetOwner = true;
        if (!s.cacheOwnerTaken) s.cacheOwnerTaken = 1, p.cacheOwner = true;
        // Under the lock: a worker that ends first restores what this saved.
        if (!wasRunning) hw.SaveChipsetErrorCommand(model_, &s.sharedModel.savedChipsetCommand);
    }
    p.cacheAvailable = model_.hasCacheModel && !model_.genericModel;
    // Toggling takes precedence over forcing. With the cache forced on, variant A also skips the
    // small blocks, as variant B does in any case.
    p.cacheForcedOn = p.cacheAvailable && !s.cacheToggle && s.forceCache && s.forceCacheState;
    if (p.driver != plat::kInvalidHandle)
        DriverCommandValue(p.driver, MEMDRV_SET_WINDOW, static_cast<uint32_t>(s.window), p.nt);

    int lastPassResult = 1;
    // The pass count is read afresh each round because a stop or a failure in another worker sets
    // it to 0. kStopPassIndex in passIndex ends the loop of this worker alone.
    for (p.passIndex = 0; p.passIndex < s.passes.load(); ++p.passIndex) {
        RunPass(p);
        lastPassResult = p.passResult;
        if (!p.passResult) p.anyPassFailed = true;
    }

    if (lastPassResult == 1) PostGauge(100, p.generation);
    if (p.nt && wsMin && wsMax) SetWorkingSet(wsMin, wsMax);
    {
        StateLock memory(module.memoryLock);
        // Counterpart of the save above: the worker that finds running set clears it and restores
        // the command, and those that come later find it cleared and leave the chipset alone.
        wasRunning = s.running;
        s.running = 0;
        if (p.chipsetOwner) s.chipsetOwnerTaken = 0;
        if (p.cacheOwner) s.cacheOwnerTaken = 0;
        if (wasRunning) hw.RestoreChipsetErrorCommand(model_, s.sharedModel.savedChipsetCommand);
    }
    hw.ReleaseMemoryModel(model_);
    FreeMessageArea();
    return p.anyPassFailed ? 0 : 1;
}

// A block that could not be unlocked ends this worker's pass.
void MemoryPatternTest::EndPassOnUnlockFailure(Pass& p, const TestBlock& block) {
    PatternRunState& s = state_;
    char label[kMemTextSize], text[2 * kMemTextSize];
    LoadText(IDS_UNABLE_TO_UNLOCK, label);
    std::snprintf(text, sizeof text, "%s %llxh, %lluKB", label, static_cast<unsigned long long>(block.linear),
                  static_cast<unsigned long long>(block.size >> 10));
    PostStatusTty(text, kMaskAuditorDeveloper);
    StateLock run(State().runStateLock);
    // Counted as finished here so that the barrier does not wait for this worker; skipEndOfPass
    // then keeps EndOfPass from counting it a second time.
    ++s.finishedCount;
    p.skipEndOfPass = true;
}

// The pass's progress after a block; the run's first error becomes the
// pass's error code when asked.
void MemoryPatternTest::AdvanceProgress(Pass& p, bool takeFirstError) {
    PatternRunState& s = state_;
    int32_t percent, shown;
    {
        // Bytes walked against the bytes expected: 3 GB out of 8 GB gives 37. An expected size of
        // 0 gives 0 percent.
        StateLock memory(State().memoryLock);
        // 100 is the pass's end, told there.
        percent = s.walkTotal ? static_cast<int32_t>(std::min<uint64_t>(s.walked * 100 / s.walkTotal, 99)) : 0;
        // The figure only rises within a pass, even when workers arrive with their results out of
        // order.
        if (percent > s.progress) {
            p.lastDisplaced = s.progress;
            s.progress = percent;
        }
        if (s.progress > 100) s.progress = 100;
        if (takeFirstError && p.errorCode == 0) {
            // runStateLock is taken inside memoryLock, the same order as in RunPass; the reverse
            // order elsewhere could deadlock. Another worker's error copied into errorCode ends
            // this worker's search loop.
            StateLock run(State().runStateLock);
            if (s.first.code) p.errorCode = s.first.code;
        }
        shown = s.progress;
    }
    // A post that is refused makes the pass fail, which stops the search.
    if (percent > p.lastDisplaced && !PostGauge(shown, p.generation)) p.passResult = 0;
}

bool MemoryPatternTest::PostGauge(int32_t percent, uint32_t generation) {
    PatternRunState& s = state_;
    // Posted under the lock, so that the workers' figures reach the front
    // end in order.
    std::lock_guard<std::mutex> guard(s.postMutex);
    // A late figure is dropped but counts as posted: once 5 percent of generation 2 is out, a 99
    // from generation 1 must not move the gauge.
    if (generation < s.postedGeneration || (generation == s.postedGeneration && percent < s.posted)) return true;
    s.postedGeneration = generation;
    s.posted = percent;
    return PostProgress(percent, kMaskAll) != 0;
}

// Gets the next block with memoryLock held for the whole search, so workers search one after
// another. In a shared walk they start from the common cursor and move it on, which hands every
// worker a different part; the stress test keeps a cursor per worker.
void MemoryPatternTest::SearchBlock(Pass& p, TestBlock* block, const PageBitmap& passMap, const PageBitmap& claims,
                                    plat::CriticalSection* claimLock) {
    PatternRunState& s = state_;
    StateLock memory(State().memoryLock);
    // The rest of an allocation comes first and leaves the walk where it is.
    const bool walks = PendingBlocks().empty();
    if (walks && SharesTheWalk(member_)) p.cursor = p.next = s.walkCursor;
    GetTestAddress(p.driver, &p.cursor, &p.next, block, SearchCeiling(), passMap, claims, claimLock);
    // The larger value is kept, so the common cursor cannot move back over memory already handed
    // out.
    if (walks && SharesTheWalk(member_)) s.walkCursor = std::max(s.walkCursor, p.next);
}

// One pass of one worker. The first to arrive resets the shared figures, then all test blocks,
// meet in EndOfPass and clean up. There is no early return, so PassCleanup always runs.
void MemoryPatternTest::RunPass(Pass& p) {
    PatternRunState& s = state_;
    MemoryModuleState& module = State();
    PatternHardware& hw = PatternHardwareOf(State());
    MemoryPatternTest* launched = Launched();
    const PageBitmap passMap = PassMap();
    const uint64_t ceiling = SearchCeiling();

    ReportPass(static_cast<int>(p.passIndex + 1), static_cast<int>(s.passes.load()), p.several, p.processor);
    p.terminateSeen = false;
    p.skipEndOfPass = false;
    p.cursor = p.next = 0;
    {
        StateLock memory(module.memoryLock);
        // In pass 0 the first worker sees 0 <= 0 and stores 1; the next compares 1 <= 0 and skips
        // the reset.
        if (s.statisticsDone <= p.passIndex) {
            s.statisticsDone = p.passIndex + 1;
            uint32_t finished = 0;
            ResetPassStatistics(&s.available, &s.tested, &s.lowest, &s.highest, &s.smallest, &s.biggest,
                                &s.coverage, &finished, &s.memoryStatus);
            s.virtualBlocks = false;
            s.progress = 0;
            s.walked = 0;
            s.walkCursor = 0;
            {
                StateLock run(module.runStateLock);
                // The count and the generation change under one lock. A worker still polling the
                // last barrier would see the count fall back to 0, and leaves because the
                // generation is new.
                s.finishedCount = 0;
                ++s.passGeneration;
            }
            launched->SharedHeartbeat(false);
            GetAvailPhysMem(p.driver, ceiling, &s.available, passMap);
            // The larger of the two sizes is the divisor for the progress, so the gauge does not
            // fill too early.
            s.walkTotal = std::max(s.available, SurveyedBytes);
            launched->SharedHeartbeat(true);
        }
    }
    {
        StateLock run(module.runStateLock);
        // Kept by the worker and sent with its figures, so that PostGauge can tell a late one from
        // a past pass.
        p.generation = s.passGeneration;
    }
    p.errorCode = 0;
    ErrorFlags = 0;
    p.passResult = 1;
    // Stays off while blocks are tested; PassCleanup turns it on again.
    memk::DisableNmiReporting(p.ports, RawSystemId);
    {
        StateLock memory(module.memoryLock);
        if (s.statusDone <= p.passIndex) {
            s.statusDone = p.passIndex + 1;
            ReportMemoryStatus(s.memoryStatus, s.available, static_cast<int>(s.threadCount));
        }
    }
    uint32_t counts[5];
    if (!p.nt) GetDriverMemoryStats(p.driver, &counts[0], &counts[1], &counts[2], &counts[3], &counts[4]);
    if (p.cacheAvailable && (s.cacheToggle || s.forceCache) && p.cacheOwner) {
        // The state found here is what PassCleanup goes back to, so it must be read before the
        // cache is forced.
        const bool on = hw.IsCacheEnabled(model_);
        p.startingCacheState = p.cacheState = on;
        s.toggleState = on ? 0 : 1;
        if (s.forceCache) hw.SetCacheState(model_, s.forceCacheState != 0, &p.cacheState);
    }

    TestPassBlocks(p);
    // Skipped when the worker has already been counted as finished, after a stop or a failed
    // unlock.
    if (!p.skipEndOfPass) EndOfPass(p);
    // Comes after the test loop whichever way that ended, so blocks held by the worker are given
    // back after a stop or an error too.
    ReleaseHeldBlocks(p);
    PassCleanup(p);
}

// The search loop of a pass: find a block, check that it may be tested, run the sweeps, release it
// and move the cursor on. It ends when memory runs out, the coverage is reached, an error appears
// here or in another worker, or the user stops.
void MemoryPatternTest::TestPassBlocks(Pass& p) {
    PatternRunState& s = state_;
    MemoryModuleState& module = State();
    MemoryPatternTest* launched = Launched();
    const PageBitmap passMap = PassMap();
    // A shared walk hands each block to one worker, and no two allocations
    // hold the same memory at once: its workers claim nothing (a claim
    // covers more than a page, so the blocks of neighbouring pages would
    // refuse each other).
    const bool claiming = p.nt && !SharesTheWalk(member_);
    const PageBitmap claims = claiming ? module.claimMap : PageBitmap{};
    plat::CriticalSection* claimLock = claiming ? module.claimMapLock.get() : nullptr;
    const uint64_t ceiling = SearchCeiling();
    bool firstSearch = true;
    // The first search runs without conditions; each further one needs room ahead of the cursor
    // and a pass without error.
    while (firstSearch || (SearchGoesOn(p.next) && p.errorCode == 0 && p.passResult == 1)) {
        firstSearch = false;
        if (launched->SharedCheckTerminate()) {
            PostTestAborted();
            p.passIndex = kStopPassIndex;
            StateLock run(module.runStateLock);
            // A stop counts all workers as finished, which opens the barrier, and sets the passes
            // to 0, so that the others do not start another one.
            s.finishedCount = s.threadCount;
            s.passes = 0;
            p.skipEndOfPass = true;
            break;
        }
        TestBlock block;
        launched->SharedHeartbeat(false);
        SearchBlock(p, &block, passMap, claims, claimLock);
        launched->SharedHeartbeat(true);
        if (block.size == 0) {
            // Without a coverage target an empty search is the normal end of the pass.
            if (!s.presetCoverage) break;
            bool reached = false;
            {
                // The helper is called with memoryLock held and is handed that lock as an
                // argument, so this block must not be narrowed without looking at the helper.
                StateLock memory(module.memoryLock);
                uint64_t tested = 0;
                if (passMap) CountMarkedBytes(passMap, module.coverageMapSize, &tested);
                reached = CoveragePercent(tested, module.testableMemorySize) >= s.coverageTarget;
                if (!reached)
                    AcquireMemoryWithHelper(p.driver, &p.cursor, &p.next, &block, ceiling, passMap,
                                            module.memoryLock.get(), claims, claimLock);
            }
            if (reached) break;
        }
        if (block.size == 0 || launched->SharedCheckTerminate()) break;
        // Refuses a block in the low memory reserve, and one found when the search has reached its
        // end.
        const bool usable = SearchGoesOn(p.next) && BlockKey(block) >= kLowMemoryReserve;
        if (!usable) {
            bool ok = true;
            ReleaseTestBlock(p, block, &ok);
            if (s.presetCoverage) {
                // Below the target, a spare block is requested only to see whether there is memory
                // left. It is released untested; if none comes, the pass ends.
                if (PassCoverage(passMap) < s.coverageTarget) {
                    TestBlock spare;
                    AcquireMemoryWithHelper(p.driver, &p.cursor, &p.next, &spare, ceiling, passMap,
                                            module.memoryLock.get(), claims, claimLock);
                    if (spare.size == 0) break;
                    bool ignored = true;
                    ReleaseTestBlock(p, spare, &ignored);
                }
            }
            // The search goes on behind the refused block.
            if (p.next > p.cursor) p.cursor = p.next;
            continue;
        }
        const bool inside = InsideLimits(block);
        // Such a block could be answered from the cache instead of the memory chips. With a
        // threshold of 2 MB, a 1 MB block is released without a test.
        const bool small = (member_.variant == RunVariant::B || p.cacheForcedOn) && block.size < s.cacheBlockThreshold;
        if (inside && !small) TestBlockSweeps(p, block);
        {
            StateLock memory(module.memoryLock);
            // Blocks skipped for their limits or size count as well, so the progress still moves
            // past them.
            s.walked += block.size;
        }

        bool released = true;
        ReleaseTestBlock(p, block, &released);
        if (!released) {
            p.passResult = 0;
            // With a memory error already noted, the loop ends through passResult and EndOfPass
            // records that error. Only an unlock failure on its own takes the short way out.
            if (ErrorFlags == 0) {
                EndPassOnUnlockFailure(p, block);
                break;
            }
        }
        if (p.passResult == 0) break;
        AdvanceProgress(p, true);
        p.cursor = p.next;
    }
}

// The release stands left of &&, so it happens whatever ok was before, and ok can fall to false
// but not rise again. Shared walks claimed nothing and pass a null map.
void MemoryPatternTest::ReleaseTestBlock(Pass& p, const TestBlock& block, bool* ok) {
    MemoryModuleState& module = State();
    const bool claiming = !SharesTheWalk(member_);
    if (p.nt) *ok = ReleaseBlockAndMarks(p.driver, block, claiming ? module.claimMap : PageBitmap{},
                                         module.claimMapLock.get()) && *ok;
    else *ok = ReleaseBlock(p.driver, block) && *ok;
}

// Tests one block in up to three sweeps of growing sub-block size, and after each sub-block deals
// with chipset errors, kernel errors and a stop. Results go into p, and passResult 0 ends both
// loops.
void MemoryPatternTest::TestBlockSweeps(Pass& p, const TestBlock& block) {
    PatternRunState& s = state_;
    MemoryModuleState& module = State();
    PatternHardware& hw = PatternHardwareOf(State());
    MemoryPatternTest* launched = Launched();
    {
        StateLock memory(module.memoryLock);
        UpdateAddressRange(BlockKey(block), block.size, &s.lowest, &s.highest, &s.smallest, &s.biggest);
        s.virtualBlocks = s.virtualBlocks || !block.physicalKnown;
        // A block may consist of separate physical runs, so each of them widens the reported range
        // by itself.
        ForEachRun(block, [&](uint64_t start, uint64_t n) {
            s.lowest = std::min(s.lowest, start);
            s.highest = std::max(s.highest, start + n);
        });
    }
    // CallKernelRetry needs the block to turn a failing offset into a physical address. The
    // pointer is cleared below because the block belongs to the caller.
    currentBlock_ = &block;
    char prefix[kMemTextSize];
    ProcessorPrefix(prefix, sizeof prefix, p.processor);
    p.endSweeps = false;
    for (int r = 0; r < 3 && !p.endSweeps; ++r) {
        const uint32_t t = kSweepKB[r];
        const uint32_t kb = static_cast<uint32_t>(block.size >> 10);
        // Whole sub-blocks only: with t at 64, a 200 KB block gives 3. Variant A replaces that by
        // one piece of 200 KB, because 200 does not divide evenly.
        uint32_t count = kb / t;
        uint32_t subSize = t * 1024;
        uint32_t shown = t;
        if (member_.variant == RunVariant::A && (kb % t != 0 || !s.subBlock)) {
            count = 1;
            // The cast expects blocks smaller than 4 GB.
            subSize = static_cast<uint32_t>(block.size);
            shown = kb;
        }
        // Variant B gets here when the block is smaller than the sub-block size; the larger sizes
        // would not fit either.
        if (count == 0) break;
        char cacheText[kMemTextSize] = {};
        const bool toggling = p.cacheAvailable && s.cacheToggle;
        if (member_.variant == RunVariant::A && toggling)
            hw.ToggleCacheForBlock(model_, &p.cacheState, block.size, s.cacheBlockThreshold, &s.toggleState,
                                   cacheText, sizeof cacheText, p.cacheOwner);
        char format[kMemTextSize], text[3 * kMemTextSize], line[2 * kMemTextSize];
        const bool heading = count != 1 || kb == t;
        if (heading && member_.variant == RunVariant::A) {
            LoadText(IDS_BLOCKS_OF, format);
            dlfw::format_text(text, sizeof text, format, {count, shown});
        } else {
            char more[kMemTextSize], rest[kMemTextSize];
            LoadText(IDS_TESTING_RANGE, format);
            LoadText(IDS_TESTING_RANGE_MORE, more);
            LoadText(IDS_TESTING_RANGE_REST, rest);
            FormatTestedRange(line, sizeof line, format, more, rest, block);
            std::snprintf(text, sizeof text, "%s%s", prefix, line);
        }
        if (toggling && p.cacheOwner) std::strncat(text, cacheText, sizeof text - std::strlen(text) - 1);
        PostStatusTty(text, kMaskAuditorDeveloper);
        PostHeadingLine(text);

        uint64_t linear = block.linear;
        for (uint32_t k = 0; k < count; ++k) {
            // A sub-block that spans runs starts at its first byte's physical address.
            uint64_t physical = BlockPhysicalAt(block, linear - block.linear);
            if (heading) {
                // Taken from the sub-block's last byte plus one, because start plus size would be
                // wrong where the sub-block crosses from one physical run into another.
                const uint64_t end = BlockPhysicalAt(block, linear - block.linear + subSize - 1) + 1;
                LoadText(IDS_BLOCK_RANGE, format);
                dlfw::format_text(line, sizeof line, format,
                                  {k + 1, static_cast<uint32_t>(physical >> 10), static_cast<uint32_t>(end >> 10)});
                std::snprintf(text, sizeof text, "%s%s", prefix, line);
                PostStatusTty(text, BlockLineMask());
            }
            // The owner masks the errors before the kernel writes and unmasks them after a
            // sub-block that passed, so that the check below can read what was collected.
            if (s.errorCorrection && p.chipsetOwner) hw.MaskChipsetErrors(model_, kMaskChipset, member_.testCode);
            if (!TestSubBlock(physical, linear, subSize, k, &p.errorCode)) p.passResult = 0;
            // The memory tested, counted once: the later sweeps test the
            // same bytes again in larger sub-blocks.
            if (r == 0) {
                StateLock memory(module.memoryLock);
                s.tested += subSize;
            }
            // The chipset is asked only when the pattern itself passed and there is a physical
            // address to compare with.
            if (s.errorCorrection && p.passResult == 1 && physical != 0) {
                // Stays 0 in every worker but the owner, so a chipset error is reported once.
                uint16_t flags = 0;
                if (p.chipsetOwner) {
                    hw.UnmaskChipsetErrors(model_, kUnmaskChipset);
                    flags = hw.CheckChipsetErrors(model_, *this);
                    StateLock run(module.runStateLock);
                    s.chipsetStatus = ChipsetErrorStatus;
                }
                if (flags) hw.UseChipsetErrorAddress(model_, flags, FailAddress, &physical);
                // An error address below this sub-block is left out of its result.
                if (flags && FailAddress >= physical)
                    p.passResult = hw.ReportChipsetError(model_, *this, flags, &p.errorCode, p.passResult);
            }
            if (p.passResult == 0) {
                // Codes above the base are processor traps. The base is taken off, so base + 13
                // becomes 13, and the trap's own text is posted.
                if (p.errorCode > memk::kTrapCodeBase) {
                    p.errorCode = static_cast<uint16_t>(p.errorCode - memk::kTrapCodeBase);
                    char trap[kMemTextSize];
                    LoadText(memk::ErrorCodeToTextId(p.errorCode), trap);
                    PostStatusTty(trap, kMaskAuditorDeveloper);
                    PostHeadingLine(trap);
                }
                // Error 5 on processor 3 becomes 0x0305; PostFailureReport takes the two apart
                // again.
                if (p.several) p.errorCode = static_cast<uint16_t>(p.errorCode | (p.processor << 8));
                p.endSweeps = true;
                if (p.stress) {
                    // The other workers go on with their passes.
                    if (s.stopOnError) p.passIndex = kStopPassIndex;
                } else {
                    StateLock run(module.runStateLock);
                    // Lets the workers that already wait at the barrier go on, as the run now has
                    // its result.
                    s.finishedCount = s.threadCount;
                    if (s.stopOnError) {
                        p.passIndex = kStopPassIndex;
                        s.passes = 0;
                    }
                }
                ErrorFlags = static_cast<uint16_t>(ErrorFlags | p.errorCode);
                break;
            }
            linear += subSize;
            // Checked after every sub-block, not only with "Sub Block": a
            // large block's sweeps take seconds, and a stop must not wait
            // for them.
            p.terminateSeen = launched->SharedCheckTerminate();
            // With a count of 1 the larger sweeps would repeat the same piece or find no room for
            // theirs, so the block is done.
            if (count == 1 || p.terminateSeen) {
                p.endSweeps = true;
                // A stop ends only this worker's passes in the stress test; otherwise it opens the
                // barrier and cancels the remaining passes for all.
                if (p.terminateSeen && p.stress) {
                    p.passIndex = kStopPassIndex;
                } else if (p.terminateSeen) {
                    StateLock run(module.runStateLock);
                    s.finishedCount = s.threadCount;
                    p.passIndex = kStopPassIndex;
                    s.passes = 0;
                }
                break;
            }
        }
        if (toggling) hw.FlipCacheToggleState(model_, p.cacheOwner, &s.toggleState, &p.cacheState);
    }
    currentBlock_ = nullptr;
    const bool restore = s.subBlock && s.cacheToggle && p.cacheAvailable && p.cacheOwner;
    // The flips after the sweeps can leave the cache in the other state; the next block must start
    // from the state found at the beginning of the pass.
    if (restore && hw.IsCacheEnabled(model_) != p.startingCacheState) {
        if (p.startingCacheState) hw.EnableCache(model_);
        else hw.DisableCache(model_);
        p.cacheState = p.startingCacheState;
    }
}

// Counts this worker as finished, records its error if it is the first, waits until the others are
// done too, and lets one worker write the pass summary.
void MemoryPatternTest::EndOfPass(Pass& p) {
    PatternRunState& s = state_;
    MemoryModuleState& module = State();
    MemoryPatternTest* launched = Launched();
    bool shown;
    {
        StateLock memory(module.memoryLock);
        shown = s.progress >= 100;
    }
    uint32_t generation;
    bool last;
    {
        StateLock run(module.runStateLock);
        // At least rather than equal, because a failing worker may have set the count to the full
        // number already.
        last = ++s.finishedCount >= s.threadCount;
        // Later errors are dropped: the report speaks of the first one only. The address and
        // values are copied along with the code, since the twin that holds them will be destroyed.
        if (p.errorCode && !s.first.code)
            s.first = PatternFirstError{p.errorCode, ErrorFlags,   FailAddress,
                                        ExpectedValue, ActualValue, failAddressKnown_};
        // Read under the same lock as the count, so a reset by the next pass cannot slip in
        // between.
        generation = s.passGeneration;
    }
    // The pass is at its end once its last worker is: the others' blocks
    // are still being tested before.
    if (p.passResult == 1 && last && !shown) PostGauge(100, p.generation);
    // Suppose three of four workers wait at a count of 3. The fourth makes it 4, but a fast one
    // may start the next pass and set it to 0 before the rest have looked; the changed generation
    // still lets them out.
    for (;;) {
        plat::sleep_ms(kBarrierPollMs);
        const bool terminate = launched->SharedCheckTerminate();
        if (terminate) PostTestAborted();
        StateLock run(module.runStateLock);
        // An error or a stop also ends the wait for workers that have not finished.
        if (s.first.code || terminate) s.finishedCount = s.threadCount;
        if (s.finishedCount >= s.threadCount || s.passGeneration != generation) break;
    }
    bool summary, known;
    uint64_t tested, lowest, highest, smallest, biggest;
    {
        // A first error ends the barrier while other workers still test.
        StateLock memory(module.memoryLock);
        // The first worker through the barrier gets true; the others find the pass already marked
        // and return.
        summary = s.summaryDone <= p.passIndex;
        s.summaryDone = p.passIndex + 1;
        // Copied under the lock, so the texts below can be made without holding it.
        tested = s.tested;
        lowest = s.lowest, highest = s.highest, smallest = s.smallest, biggest = s.biggest;
        known = !s.virtualBlocks;
    }
    if (!summary) return;
    char label[kMemTextSize], format[kMemTextSize], text[2 * kMemTextSize];
    const PageBitmap passMap = PassMap();
    if (passMap) {
        StateLock memory(module.memoryLock);
        if (module.runCoverageMap) {
            // The run's map joins the passes, so a page tested twice counts once: 0x0F and then
            // 0x3F give 0x3F, 6 pages or 24 KB, not 10 pages.
            MergeBitmap(module.runCoverageMap, passMap);
            CountMarkedBytes(module.runCoverageMap, module.coverageMapSize, &tested);
        }
        s.tested = tested;
        s.coverage = CoveragePercent(tested, module.testableMemorySize);
        // Emptied so that the next pass starts its coverage from zero.
        ClearBitmap(passMap);
    }
    if (s.presetCoverage) {
        LoadText(IDS_TOTAL_TESTED_COVERAGE, format);
        dlfw::format_text(text, sizeof text, format, {static_cast<uint32_t>(tested >> 10), s.coverage});
    } else {
        LoadText(IDS_TOTAL_TESTED, label);
        std::snprintf(text, sizeof text, "%s %lluKB", label, static_cast<unsigned long long>(tested >> 10));
    }
    PostStatusTty(text, kMaskAll);
    if (tested) ReportAddressRange(lowest, highest, smallest, biggest, known);
    {
        StateLock memory(module.memoryLock);
        module.GetMemoryStatus(&s.memoryStatus);
        LoadText(IDS_FREE_PHYSICAL, label);
        std::snprintf(text, sizeof text, "%s %lluKB", label,
                      static_cast<unsigned long long>(s.memoryStatus.available_physical >> 10));
    }
    PostStatusTty(text, kMaskAuditorDeveloper);
    uint32_t counts[5];
    if (!p.nt) GetDriverMemoryStats(p.driver, &counts[0], &counts[1], &counts[2], &counts[3], &counts[4]);
    ReportTestComplete(member_.nameId, static_cast<int>(s.passes.load()));
}

// Undoes what RunPass switched: NMI reporting, the cache state, and blocks still waiting from the
// last allocation.
void MemoryPatternTest::PassCleanup(Pass& p) {
    PatternRunState& s = state_;
    PatternHardware& hw = PatternHardwareOf(State());
    memk::EnableNmiReporting(p.ports, RawSystemId);
    if (p.cacheAvailable && (s.cacheToggle || s.forceCache) && p.cacheOwner) {
        const bool on = hw.IsCacheEnabled(model_);
        // Posts a line only if the state really has to change back.
        if (on != p.startingCacheState) {
            char text[2 * kMemTextSize], tail[kMemTextSize];
            LoadText(2094, text);
            if (p.startingCacheState) hw.EnableCache(model_);
            else hw.DisableCache(model_);
            LoadText(p.startingCacheState ? IDS_CACHE_ON_TEXT : IDS_CACHE_OFF_TEXT, tail);
            std::strncat(text, tail, sizeof text - std::strlen(text) - 1);
            PostStatusTty(text, kMaskAll);
        }
    }
    // Blocks of an allocation that the pass did not reach go back untested.
    while (!PendingBlocks().empty()) {
        bool ok = true;
        // Released before it is popped, since the call works on a reference to the front element.
        ReleaseTestBlock(p, PendingBlocks().front(), &ok);
        PendingBlocks().pop_front();
    }
    if (s.passes.load() > 1) plat::sleep_ms(kBarrierPollMs);
    // The claim map is not cleared here: every release gives its own claim
    // back, and a worker still in its pass may hold a claimed block that
    // another worker would otherwise take and test at the same time.
    (void)p;
}


// --- the kernels ------------------------------------------------------------

uint32_t MemoryPatternTest::KernelSeed(uint32_t subIndex) const {
    // A nonzero seed repeats a run; 0 draws a fresh seed from the clock.
    const uint32_t base = SeedValue ? SeedValue : PatternClockSeed();
    // With a seed of 1 the sub-block of index 3 uses 4, so neighbouring sub-blocks get different
    // data while a repeated run gets the same.
    return base + subIndex;
}

int MemoryPatternTest::CallKernel(PatternKernel kernel, uint64_t physical, uint64_t linear, uint32_t size,
                                  uint32_t extra, uint16_t* errorCode) {
    return CallKernelRetry(kernel, physical, linear, size, extra, extra, errorCode, true);
}

// Runs the kernel once, turns a failing cell into a physical address, and may run it again with
// the cache off to see whether the error remains. The result is that of the first run, so a retry
// that passes changes the error code and not the verdict.
int MemoryPatternTest::CallKernelRetry(PatternKernel kernel, uint64_t physical, uint64_t linear, uint32_t size,
                                       uint32_t extra, uint32_t retryExtra, uint16_t* errorCode, bool retry) {
    MemoryPatternTest* launched = Launched();
    PatternHardware& hw = PatternHardwareOf(State());
    DriverTrapCapture capture(State().driver, State().IsNt());
    memk::UtilPortIo ports;
    // Heartbeat and terminate calls from the kernel go to the launched object, which all workers
    // share, hence its lock.
    MemoryKernelServices services(launched, &launched->LaunchedLock());
    TestPatternSource source(*this);
    memk::KernelContext ctx{{&ExpectedValue, &ActualValue, TrapCheck != 0, BufferedWrites != 0, RambusMemory != 0,
                             RawSystemId},
                            capture,
                            ports,
                            services};
    uint32_t fail = 0;
    // The kernel sees only the low 32 bits of the physical address, and unsigned subtraction
    // recovers the offset: a block at 0x140001000 is passed as 0x40001000, so a failure at
    // 0x40001010 lies at offset 0x10.
    KernelCall call{kernel, &ctx, &source, static_cast<uint32_t>(physical), reinterpret_cast<uint32_t*>(linear),
                    size, &fail, errorCode, extra};
    auto once = [&]() -> int {
        const int passed = launched->Runner().Run(call);
        // An exception counts as a failure whatever the kernel returned.
        if (ctx.ExceptionCode) {
            char format[kMemTextSize], text[2 * kMemTextSize];
            LoadText(IDS_EXCEPTION_ERROR, format);
            dlfw::format_text(text, sizeof text, format, {ctx.ExceptionCode});
            PostStatusTty(text, kMaskAll);
            return 0;
        }
        return passed;
    };
    int passed = once();
    if (!passed) {
        // The failing cell as a physical address: the kernel counts from the
        // sub-block's start, and the block's runs say where that offset lies.
        const uint32_t offset = static_cast<uint32_t>(fail - static_cast<uint32_t>(physical));
        const TestBlock* block = currentBlock_;
        // A fail value of 0 means no cell was named and gives address 0. Otherwise a sub-block
        // 0x20000 into its block with offset 0x10 asks for the physical address at 0x20010.
        FailAddress = !fail ? 0
                      : block ? BlockPhysicalAt(*block, linear - block->linear + offset)
                              : physical + offset;
        failAddressKnown_ = !block || block->physicalKnown;
        if (retry && hw.TurnCacheOffForRetry(model_)) {
            const uint64_t firstFail = FailAddress;
            // Used when the second run fails without setting a code of its own.
            const uint16_t firstCode = *errorCode;
            call.extra = retryExtra;
            if (once()) {
                *errorCode = kMemErrCacheOffGone;
            } else {
                *errorCode = *errorCode ? *errorCode : firstCode;
                hw.EnableCache(model_);
            }
            // The report names the cell of the first failure, not one from the retry.
            FailAddress = firstFail;
        }
    }
    return passed;
}

int MemoryPatternTest::TestSubBlock(uint64_t physical, uint64_t linear, uint32_t size, uint32_t subIndex,
                                    uint16_t* errorCode) {
    switch (member_.kernel) {
    // Two runs with different patterns; the second is left out when the first fails, so the first
    // error's code and address stay in place.
    case PatternKernel::Rwc: {
        if (!CallKernelRetry(PatternKernel::Rwc, physical, linear, size, kRwcFirstPattern, 0, errorCode, true))
            return 0;
        return CallKernel(PatternKernel::Rwc, physical, linear, size, 0, errorCode);
    }
    case PatternKernel::RandAddr:
    case PatternKernel::RandData:
    case PatternKernel::Stress: {
        // Drawn once per sub-block and passed on, so a retry with the cache off repeats exactly
        // the data that failed, even if the seed came from the clock.
        const uint32_t seed = KernelSeed(subIndex);
        return CallKernel(member_.kernel, physical, linear, size, seed, errorCode);
    }
    default: return CallKernel(member_.kernel, physical, linear, size, 0, errorCode);
    }
}

void MemoryPatternTest::PostHeadingLine(const char* text) { PostStatusLine(text, kMaskAll, false); }

int32_t MemoryPatternTest::BlockLineMask() const { return kMaskAuditorDeveloper; }
