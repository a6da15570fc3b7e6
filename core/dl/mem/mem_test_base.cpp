/*
 * Gives a memory test its own copy of the machine's description and the report texts of a run. The
 * constructor reads the module's system information, which must be filled before a test is built,
 * and rebuilds the location map with its pointers inside the object. The report methods load
 * module strings, format them into bounded local buffers and post them. Pass statistics take three
 * steps: ResetPassStatistics sets the start values, UpdateAddressRange folds in one block at a
 * time, and ReportAddressRange shows the outcome.
 */
#include "mem_test_base.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dl_text.h"
#include "mem_ids.h"
#include "processor_info_tables.h"

namespace {

constexpr uint16_t kRowModeSystem1 = 0x1601;
constexpr uint16_t kRowModeSystem2 = 0x1602;
constexpr uint8_t kRambusType = 4;

}  // namespace

// The facts are a snapshot: a later change to the module's record does not reach a test that is
// already built.
MemoryDiagnosticTest::MemoryDiagnosticTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), device_(device) {
    const MemoryModuleState& state = device->State();
    const SystemInfoRecord& r = state.moduleSystemInfo;
    PciAvailable = Zvx_PCIAvailable() ? 1 : 0;
    RawSystemId = r.RawSystemId;
    SystemId = r.SystemId;
    // An alias of 0 means none was found, and the recorded system id stays.
    if (const uint16_t alias = LookupSystemIdAlias(RawSystemId)) SystemId = alias;
    EisaCpuId = r.EisaCpuId;
    CpuType = static_cast<uint16_t>(r.CpuType & 0xFFFF);
    ProductType = r.ProdType;
    BiosSignatureKind = r.BiosSignatureKind;
    L2CacheInstalled = r.L2CacheInstalled;
    RowMode = r.RowMode;
    MemoryOrganisation = r.MemoryLayoutCode;
    BoardCount = r.BoardCount;
    DimmMemory = r.DimmsPresent;
    // Only the low byte of the saved number is kept, so 256 reads as 0. A missing item also gives
    // 0.
    MemLockDebug = static_cast<uint8_t>(ReadSavedNumber("Memory", IDS_KEY_MEMLOCKDEBUG) & 0xFF);
    TotalMemoryMB = r.TotalMemoryMB;
    LowMemoryBound = r.LowMemoryBound;
    CacheSizeKB = r.Processors[0].L2CacheKB;

    // The count is brought into 1 to 8, the range GetProcessorAffinityMask serves with its indexes
    // 0 to 7: a recorded 0 becomes 1 and 16 becomes 8. Off NT the test counts one processor
    // whatever the record says.
    uint32_t count = r.ProcessorCount & 0xFF;
    if (count == 0) count = 1;
    if (count > 8) count = 8;
    ProcessorCount = GetWindowsVersion() == kPlatformNt ? static_cast<uint8_t>(count) : 1;

    // The location map, each board's own module and then its modules, so
    // that every reference points into this object's copy. The references
    // name the entries; the inventory adds a board's own module after its
    // slot modules.
    const MemoryLocationMap& map = state.locationMap;
    // Turns a pointer into the module state's array into an index, with -1 for null or a pointer
    // outside the array.
    auto entry_index = [&map](const ModuleEntry* entry) {
        return entry && entry >= map.modules && entry < map.modules + kMaxModuleEntries
                   ? static_cast<int>(entry - map.modules) : -1;
    };
    // Two boards with two slot modules and an own module each lie in the source as 0, 1, own 2,
    // then 3, 4, own 5. The copy takes them in the order 2, 0, 1, 5, 3, 4, so the second board's
    // own module lands at index 3 and its slot modules start at 4.
    int copied = 0;
    const int boards = BoardCount < kMaxBoards ? BoardCount : kMaxBoards;
    for (int b = 0; b < boards; ++b) {
        Boards[b] = map.boards[b];
        // The structure copy above brought along pointers into the shared map. They are cleared
        // first, so a board whose modules cannot be copied ends with null and not with a reference
        // outside this object.
        Boards[b].boardModule = nullptr;
        Boards[b].modules = nullptr;
        const int own = entry_index(map.boards[b].boardModule);
        if (own >= 0 && copied < kMaxModuleEntries) {
            Modules[copied] = map.modules[own];
            Boards[b].boardModule = &Modules[copied++];
        }
        int source = entry_index(map.boards[b].modules);
        if (map.boards[b].moduleCount && source >= 0) {
            Boards[b].modules = copied < kMaxModuleEntries ? &Modules[copied] : nullptr;
            int taken = 0;
            // Stops at the end of either array; the board's count is then cut to what was really
            // copied, so count and pointer always agree.
            for (; taken < map.boards[b].moduleCount && copied < kMaxModuleEntries && source < kMaxModuleEntries;
                 ++taken)
                Modules[copied++] = map.modules[source++];
            Boards[b].moduleCount = static_cast<uint8_t>(taken);
        } else {
            Boards[b].moduleCount = 0;
        }
    }
    ModuleEntryCount = static_cast<uint8_t>(copied);

    // Must follow the alias lookup, because for these two raw ids the common system id overrides
    // whatever the lookup gave.
    if (RawSystemId == kRowModeSystem1 || RawSystemId == kRowModeSystem2) SystemId = kRowModeSystem1;
    ErrorFlags = 0;
    FirstAvailScan = 1;
    RambusMemory = r.MemoryType == kRambusType ? 1 : 0;
}

// Reads a saved decimal number. A missing item or text without leading digits gives 0, and "12abc"
// gives 12.
int32_t MemoryDiagnosticTest::ReadSavedNumber(const char* section, uint32_t keyId) const {
    char key[kMemTextSize];
    LoadText(keyId, key);
    char value[kMemTextSize] = {};
    if (!GetSavedZVXItemEx(section, key, value, sizeof value)) return 0;
    // Ends the text even if the stored value filled the whole buffer, since strtol reads up to the
    // terminator.
    value[sizeof value - 1] = '\0';
    return static_cast<int32_t>(std::strtol(value, nullptr, 10));
}

uint16_t MemoryDiagnosticTest::LookupSystemIdAlias(uint16_t raw) {
    return LookupSystemValue(kSignatureAliasRows, raw);
}

void MemoryDiagnosticTest::ReportTestStart(plat::Window window, int32_t recordNumber, uint32_t nameId,
                                           bool severalProcessors, int processor) {
    // The qualified call runs the base version even when a derived test overrides Execute, so a
    // derived Execute can call this method without calling itself. It comes before the first post.
    DiagnosticTest::Execute(window, recordNumber);
    char start[kMemTextSize], name[kMemTextSize], text[3 * kMemTextSize];
    LoadText(IDS_STARTING_MEMORY, start);
    LoadText(nameId, name);
    std::snprintf(text, sizeof text, "%s%s", start, name);
    if (severalProcessors) {
        char format[kMemTextSize], tail[2 * kMemTextSize];
        LoadText(IDS_ON_PROCESSOR, format);
        dlfw::format_text(tail, sizeof tail, format, {processor});
        // strncat adds its terminator beyond the given count, hence the one byte held back; a long
        // tail is cut short.
        std::strncat(text, tail, sizeof text - std::strlen(text) - 1);
        PostStatusTty(text, kMaskAll);
    }
    // Starts as zeros, so a missing description posts an empty line.
    char description[kMemTextSize] = {};
    GetSavedZVXItemEx("Memory", "Memory", description, sizeof description);
    description[sizeof description - 1] = '\0';
    PostStatusLine(description, kMaskAll, false);
}

// The two minimums start at the largest value, so the first block passed to UpdateAddressRange
// replaces them; the maximums and totals start at 0.
void MemoryDiagnosticTest::ResetPassStatistics(uint64_t* available, uint64_t* tested, uint64_t* lowest,
                                               uint64_t* highest, uint64_t* smallest, uint64_t* biggest,
                                               uint32_t* coverage, uint32_t* finished, plat::MemoryStatus* status) {
    *available = *tested = *highest = *biggest = 0;
    *coverage = *finished = 0;
    *lowest = *smallest = ~0ull;
    State().GetMemoryStatus(status);
}

void MemoryDiagnosticTest::ReportPass(int pass, int passCount, bool severalProcessors, int processor) {
    char format[kMemTextSize], text[2 * kMemTextSize];
    LoadText(IDS_PASS_OF, format);
    dlfw::format_text(text, sizeof text, format, {pass, passCount});
    if (severalProcessors) {
        char tail[kMemTextSize], more[kMemTextSize];
        LoadText(IDS_ON_PROCESSOR, tail);
        dlfw::format_text(more, sizeof more, tail, {processor});
        std::strncat(text, more, sizeof text - std::strlen(text) - 1);
    }
    PostStatusTty(text, kMaskAll);
}

// The free figure comes from the status, while the available figure is the caller's own in bytes.
// Both are shifted down to KB, so 524288 bytes read as 512KB.
void MemoryDiagnosticTest::ReportMemoryStatus(const plat::MemoryStatus& status, uint64_t available,
                                              int threadCount) {
    char label[kMemTextSize], usage[kMemTextSize], text[3 * kMemTextSize];
    if (threadCount > 1) {
        LoadText(IDS_CACHE_TOGGLE_DISABLED, text);
        PostStatusTty(text, kMaskAll);
    }
    LoadText(IDS_FREE_PHYSICAL, label);
    std::snprintf(text, sizeof text, "%s %" PRIu64 "KB", label, status.available_physical >> 10);
    PostStatusTty(text, kMaskAuditorDeveloper);
    LoadText(IDS_AVAILABLE_PHYSICAL, label);
    LoadText(IDS_USAGE, usage);
    std::snprintf(text, sizeof text, "%s %" PRIu64 "KB (%u%s)", label, available >> 10, status.load, usage);
    PostStatusTty(text, kMaskAuditorDeveloper);
}

// The highest address is the end of a block, one past its last byte. Blocks of 0x100000 at
// 0x400000 and 0x200000 at 0x800000 give lowest 0x400000, highest 0xA00000, smallest 0x100000 and
// biggest 0x200000. The size is returned unchanged. Nothing is locked here, so workers sharing
// these totals must hold a lock around the call.
uint64_t MemoryDiagnosticTest::UpdateAddressRange(uint64_t start, uint64_t size, uint64_t* lowest, uint64_t* highest,
                                                  uint64_t* smallest, uint64_t* biggest) {
    const uint64_t end = start + size;
    if (end > *highest) *highest = end;
    if (start < *lowest) *lowest = start;
    if (size > *biggest) *biggest = size;
    if (size < *smallest) *smallest = size;
    return size;
}

void MemoryDiagnosticTest::ReportAddressRange(uint64_t lowest, uint64_t highest, uint64_t smallest,
                                              uint64_t biggest, bool known) {
    // The address flag picks out the lines that depend on known; the two sizes are shown in either
    // case.
    const struct {
        uint32_t id;
        uint64_t value;
        bool address;
    } lines[] = {{IDS_LOWEST_ADDRESS, lowest, true}, {IDS_HIGHEST_ADDRESS, highest, true},
                 {IDS_SMALLEST_SIZE, smallest, false}, {IDS_BIGGEST_SIZE, biggest, false}};
    for (const auto& line : lines) {
        char label[kMemTextSize], text[2 * kMemTextSize];
        LoadText(line.id, label);
        // A virtual run's linear addresses stand in for physical ones only
        // inside the test: shown, they would read as where the memory is.
        if (line.address && !known) std::snprintf(text, sizeof text, "%s %s", label, kUnknownPhysicalText);
        else std::snprintf(text, sizeof text, "%s %" PRIu64 "KB", label, line.value >> 10);
        PostStatusTty(text, kMaskAll);
    }
}

void MemoryDiagnosticTest::ReportTestComplete(uint32_t nameId, int passCount) {
    char name[kMemTextSize], complete[kMemTextSize], text[2 * kMemTextSize];
    LoadText(nameId, name);
    LoadText(IDS_COMPLETE, complete);
    std::snprintf(text, sizeof text, "%s %s", name, complete);
    PostStatusLine(text, kMaskAll, false);
    if (passCount > 1) PostStatusTty("", kMaskAll);
}

// Takes a processor index from 0 but reads names counted from 1: index 2 looks up "Processor3Mask"
// in section "Processor 3". The value is read as decimal, so "4" gives mask 4 while "0x4" parses
// as 0. An index out of range, a missing item or a 0 gives 1, so the result is never an empty
// mask.
uint32_t MemoryDiagnosticTest::GetProcessorAffinityMask(int processor) const {
    if (processor < 0 || processor > 7) return 1;
    char section[32], key[32], value[kMemTextSize] = {};
    std::snprintf(section, sizeof section, "%s %d", "Processor", processor + 1);
    std::snprintf(key, sizeof key, "Processor%dMask", processor + 1);
    if (!GetSavedCfgVerificationItemEx(section, key, value, sizeof value)) return 1;
    value[sizeof value - 1] = '\0';
    const uint32_t mask = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    return mask ? mask : 1;
}

// kMemTextSize is the ceiling on every text the memory tests post.
void MemoryDiagnosticTest::LoadText(uint32_t id, char* text) const {
    // Emptied first, so a test without a library leaves a valid empty string. The buffer's size is
    // not passed in: each caller must supply at least kMemTextSize bytes.
    text[0] = '\0';
    if (const DiagnosticLibrary* library = GetLibrary()) library->LoadModuleString(id, text, kMemTextSize);
}

// The generator is a member, so seeding one test leaves the sequence of another untouched.
void MemoryDiagnosticTest::SeedRandom(int32_t seed) { SeedPatternRandom(random_, seed); }

// The address is printed as given, 0x1A2B000 as "1A2B000h". For a virtual run,
// BlockAddressToPhysical yields a linear address, which is why the block's flag decides and the
// number is then not shown.
void MemoryDiagnosticTest::FormatPhysical(char* out, size_t size, const TestBlock& block, uint64_t address) {
    if (block.physicalKnown) std::snprintf(out, size, "%" PRIX64 "h", address);
    else std::snprintf(out, size, "%s", kUnknownPhysicalText);
}
