// The memory test base class: a test of the memory device, with what every
// memory test knows of the machine (copied from the module's system
// information when it is built), the state the block machinery writes while
// a block is tested, the pattern random generator, test memory acquisition
// and the reports of a run.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "dl_framework.h"
#include "mem_device.h"
#include "mem_driver.h"
#include "mem_location.h"
#include "mem_page_bitmap.h"
#include "mem_pattern_random.h"
#include "mem_space.h"
#include "platform/memstatus.h"
#include "platform/sync.h"

inline constexpr int kMaxRegions = 2000;
inline constexpr uint64_t kMaxBlockSize = 0x5000000;   // 80 MB: never this much or more
inline constexpr uint32_t kWalkLimitMs = 90000;
inline constexpr uint32_t kHelperLimitMs = 120000;
inline constexpr uint64_t kLinearLimit = 0xC0000000;    // blocks above this are refused
inline constexpr uint64_t kPhysicalUnknown = ~0ull;
// What every text shows for a physical address that cannot be read.
inline constexpr const char* kUnknownPhysicalText = "unknown (virtual run)";

// A physically contiguous part of a test block: where it begins in the
// block, its physical address and its size.
struct PhysicalRun {
    uint64_t offset = 0;
    uint64_t physical = 0;
    uint64_t size = 0;
};

// One test block: linear and physical address of its first page and its
// size (a multiple of 4 KB). A block is one physically contiguous run, or
// the runs of one locked allocation in linear order (runs holds them then):
// range checks, bitmaps and failing addresses go run by run. When the pages'
// frames cannot be read the block is a virtual run: its linear address
// stands in for the physical one in the range checks and bitmaps, and every
// text shows the address as unknown.
struct TestBlock {
    uint64_t linear = 0;
    uint64_t physical = 0;
    uint64_t size = 0;
    bool physicalKnown = false;
    std::vector<PhysicalRun> runs{};  // empty: one run from `physical`
};

// The address the range checks and bitmaps use for the block's start: the
// physical one, or for a virtual run the linear one.
inline uint64_t BlockKey(const TestBlock& b) { return b.physicalKnown ? b.physical : b.linear; }
// Calls f(start, size) for every run of the block, by the key above.
template <class F>
void ForEachRun(const TestBlock& b, F f) {
    if (b.runs.empty() || !b.physicalKnown) {
        f(BlockKey(b), b.size);
        return;
    }
    for (const PhysicalRun& r : b.runs) f(r.physical, r.size);
}
// The physical address (the key) of the byte at `offset` into the block.
uint64_t BlockPhysicalAt(const TestBlock& b, uint64_t offset);
// The part [offset, offset + size) of a block, its runs cut to it.
TestBlock BlockPart(const TestBlock& b, uint64_t offset, uint64_t size);
// The range line of a block: `first` ("Testing %dKB from %dKB to %dKB")
// with its size and first run, then `more` (", %dKB to %dKB") for each
// further run in the order tested while the line has room, then `rest`
// (" and %d runs more") for those left out. A block of runs is no one
// range: a line from the first run's start to the last run's end could run
// backwards.
void FormatTestedRange(char* line, size_t size, const char* first, const char* more, const char* rest,
                       const TestBlock& b);

class MemoryDiagnosticTest : public DiagnosticTest {
public:
    MemoryDiagnosticTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device);
    ~MemoryDiagnosticTest() override = default;

    MemoryDevice* Device() const { return device_; }
    // The module's state, the device's.
    MemoryModuleState& State() const { return device_->State(); }

    // --- machine identity and reports ------------------------------------
    int32_t ReadSavedNumber(const char* section, uint32_t keyId) const;
    static uint16_t LookupSystemIdAlias(uint16_t raw);
    void ReportTestStart(plat::Window window, int32_t recordNumber, uint32_t nameId, bool severalProcessors,
                         int processor);
    void ResetPassStatistics(uint64_t* available, uint64_t* tested, uint64_t* lowest, uint64_t* highest,
                             uint64_t* smallest, uint64_t* biggest, uint32_t* coverage, uint32_t* finished,
                             plat::MemoryStatus* status);
    void ReportPass(int pass, int passCount, bool severalProcessors, int processor);
    void ReportMemoryStatus(const plat::MemoryStatus& status, uint64_t available, int threadCount);
    static uint64_t UpdateAddressRange(uint64_t start, uint64_t size, uint64_t* lowest, uint64_t* highest,
                                       uint64_t* smallest, uint64_t* biggest);
    // The addresses read as unknown unless every block tested had its
    // physical addresses (`known`); the sizes are the blocks' own.
    void ReportAddressRange(uint64_t lowest, uint64_t highest, uint64_t smallest, uint64_t biggest, bool known);
    void ReportTestComplete(uint32_t nameId, int passCount);
    uint32_t GetProcessorAffinityMask(int processor) const;

    // --- the pattern random generator --------------------------------------
    void SeedRandom(int32_t seed);
    uint32_t NextRandom(int32_t* k, int32_t* j) { return NextPatternRandom(random_.state, k, j); }
    PatternRandom& Random() { return random_; }

    // --- test memory acquisition --------------------------------------------
    // The region walk: on return block->size 0 means nothing was taken;
    // otherwise the block is locked (claimed on NT, marked in the pass
    // coverage bitmap when one is given). *next is where the caller goes on.
    void GetTestAddress(plat::Handle driver, uint64_t* query, uint64_t* next, TestBlock* block, uint64_t ceiling,
                        const PageBitmap& passCoverage, const PageBitmap& claims, plat::CriticalSection* claimLock);
    bool LockBlock(plat::Handle driver, TestBlock* block);
    bool UnlockBlock(plat::Handle driver, const TestBlock& block);
    bool ReleaseBlock(plat::Handle driver, const TestBlock& block) { return UnlockBlock(driver, block); }
    bool ReleaseBlockAndMarks(plat::Handle driver, const TestBlock& block, const PageBitmap& claims,
                              plat::CriticalSection* claimLock);
    // The survey: how much distinct memory can be locked.
    void GetAvailPhysMem(plat::Handle driver, uint64_t ceiling, uint64_t* lockable, const PageBitmap& passCoverage);
    bool GetDriverMemoryStats(plat::Handle driver, uint32_t* freeLockable, uint32_t* linearPages,
                              uint32_t* physicalPages, uint32_t* freePoolPages, uint32_t* committedPages);
    void AcquireMemoryWithHelper(plat::Handle driver, uint64_t* query, uint64_t* next, TestBlock* block,
                                 uint64_t ceiling, const PageBitmap& passCoverage, plat::CriticalSection* memoryLock,
                                 const PageBitmap& claims, plat::CriticalSection* claimLock);
    // Helper attempts this object allows: 5 on the listed systems or with a
    // BIOS signature, else 2.
    int HelperAttemptLimit() const;
    bool RaiseWorkingSet(uint64_t* savedMinimum, uint64_t* savedMaximum);
    bool SetWorkingSet(uint64_t minimum, uint64_t maximum);
    // The physical address of a linear address inside the block, run by run.
    static uint64_t BlockAddressToPhysical(uint64_t address, const TestBlock& block) {
        return BlockPhysicalAt(block, address - block.linear);
    }
    // Blocks of an allocation taken with the block the walk returned, handed
    // out before the next walk; released by the run loop when its pass ends.
    std::deque<TestBlock>& PendingBlocks() { return pending_; }
    // "%Xh" of a physical address, or the text that says it is unknown.
    static void FormatPhysical(char* out, size_t size, const TestBlock& block, uint64_t address);

    // --- fields -------------------------------------------------------------
    uint8_t PciAvailable = 0;
    uint8_t BiosSignatureKind = 0;
    uint8_t EccErrorMark = 0;
    uint8_t BoardCount = 0;
    uint8_t ModuleEntryCount = 0;
    uint8_t MemoryOrganisation = 0;
    uint8_t SlotNumbering = 0;
    uint8_t RowMode = 0;
    uint8_t L2CacheInstalled = 0;
    uint8_t BufferedWrites = 0;
    uint8_t SpdTestOption = 0;
    uint8_t TrapCheck = 0;
    uint8_t DimmMemory = 0;
    uint8_t MemLockDebug = 0;
    uint8_t FirstAvailScan = 1;
    uint8_t RambusMemory = 0;
    uint16_t RawSystemId = 0;
    uint16_t SystemId = 0;
    uint16_t EisaCpuId = 0;
    uint16_t CpuType = 0;
    uint16_t ProductType = 0;
    uint8_t ChipsetErrorOptions = 0;
    uint16_t ErrorFlags = 0;
    uint16_t ChipsetErrorStatus = 0;
    uint16_t ErrorTextId = 0;
    uint16_t ErrorDetailTextId = 0;
    uint16_t TotalMemoryMB = 0;
    uint16_t LowMemoryBound = 0;
    uint16_t ChipsetRowValue = 0;
    uint16_t CacheSizeKB = 0;
    uint64_t FailAddress = 0;
    uint32_t ExpectedValue = 0;
    uint32_t ActualValue = 0;
    BoardEntry Boards[kMaxBoards] = {};
    BoardEntry* FailingBoard = nullptr;
    ModuleEntry Modules[kMaxModuleEntries] = {};
    ModuleEntry* FailingModule = nullptr;
    uint32_t SeedBase = 0;
    uint32_t SeedValue = 0;
    uint8_t ProcessorCount = 1;
    uint64_t RegionStart[kMaxRegions] = {};
    uint64_t RegionSize[kMaxRegions] = {};
    uint32_t RegionCount = 0;
    // Every block the last survey locked, repeats too: the walk a pass then
    // makes, where the regions above count each physical range once.
    uint64_t SurveyedBytes = 0;
    // The page counts of the last answered page-count request (9x): until
    // the driver answers, conditions on them refuse nothing.
    uint32_t FreeLockablePages = 0;
    uint32_t FreePoolPages = 0;

protected:
    // A module string into a text of kMemTextSize bytes (empty without one).
    void LoadText(uint32_t id, char* text) const;
    // Whether a walk should stop for a stop request: this test's own, or in
    // a pattern test's twin the launched test's.
    virtual bool WalkStopRequested() { return CheckTerminate() != 0; }
    // A walk from address 0 that only surveys: blocks are checked against
    // the ceiling and unlocked again.
    void SurveyWalk(plat::Handle driver, uint64_t ceiling, uint64_t* lockable, const PageBitmap& passCoverage);

private:
    // The shared steps 2 to 10 of a walk; a survey passes its callback.
    template <class OnBlock>
    void Walk(plat::Handle driver, uint64_t* query, uint64_t* next, TestBlock* block, uint64_t ceiling,
              bool survey, const char* stopText1, const char* stopText2, OnBlock onBlock);
    bool RegionRefused(plat::Handle driver, const MemoryRegion& region, const plat::MemoryStatus& start,
                       bool survey);
    void SaveDebugItem(const char* key, const char* value) const;
    // The driver request of a 9x lock or unlock under the fault guard.
    void GuardedRequest(plat::Handle driver, uint32_t code, MemDrvBuffer& request, MemDrvBuffer& reply);

    // The physically contiguous runs of a locked allocation.
    bool TranslateRuns(plat::Handle driver, TestBlock* block);
    // Cuts a locked allocation into the blocks the range checks allow:
    // the parts fit for testing, in linear order; the rest is unlocked.
    std::vector<TestBlock> AcceptableParts(plat::Handle driver, TestBlock& block, uint64_t ceiling);

    MemoryDevice* device_;
    PatternRandom random_;
    bool pageCountsKnown_ = false;
    std::deque<TestBlock> pending_;
};
