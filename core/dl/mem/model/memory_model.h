// The memory model of the pattern tests: the chipset and cache-control flag
// words and cache geometry chosen for this machine, the cache switching
// mechanisms and the cache options of a run, the chipset error registers,
// and the location text of a failing address.
//
// Everything here works on `MemoryModelFields` (the memory test object's
// fields these operations read and write) through three small interfaces:
// the machine (`ModelHardware`), the memory driver (`MemoryDriverRequests`)
// and the test's texts and status window (`ModelReporter`).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "memory_location_map.h"

namespace memmodel {

// --- the model ---------------------------------------------------------------

struct MemoryModel {
    uint32_t ChipsetFlags = 0;
    uint32_t ChipsetFlags2 = 0;
    uint32_t CacheControl = 0;
    uint16_t LevelSizeKB[3] = {};
    uint16_t LevelLineBytes[3] = {};
    uint16_t LevelWays[3] = {};
    uint16_t LevelAttributes[3] = {};
    uint16_t CodeCacheSizeKB = 0;
    uint16_t CodeCacheLineBytes = 0;
    uint16_t CodeCacheWays = 0;
    uint16_t CodeCacheAttributes = 0;
    // Set by SelectMemoryModel when it fell back to the generic values.
    bool Generic = false;

    bool HasCacheModel() const { return !Generic && (LevelSizeKB[1] + LevelSizeKB[2]) != 0; }
};

// ChipsetFlags bits.
inline constexpr uint32_t kChipErrorKindA = 1u << 0;
inline constexpr uint32_t kChipBoardPorts = 1u << 2;
inline constexpr uint32_t kChipSizeS1a = 1u << 17;
inline constexpr uint32_t kChipSizeS1b = 1u << 18;
inline constexpr uint32_t kChipDevice5 = 1u << 22;
inline constexpr uint32_t kChipErrorKindB = 1u << 24;
inline constexpr uint32_t kChipRegister40 = 1u << 25;
inline constexpr uint32_t kChipSizeS2 = 1u << 26;
inline constexpr uint32_t kChipPciAccess = 1u << 27;
inline constexpr uint32_t kChipSizeS3 = 1u << 28;
inline constexpr uint32_t kChipErrorKindC = 1u << 29;
inline constexpr uint32_t kChipErrorKindD = 1u << 30;
// ChipsetFlags2 bits.
inline constexpr uint32_t kChip2Cr0Cache = 1u << 0;
inline constexpr uint32_t kChip2ErrorKindE = 1u << 2;
inline constexpr uint32_t kChip2SpdTest = 1u << 4;
inline constexpr uint32_t kChip2ErrorKindF = 1u << 5;
inline constexpr uint32_t kChip2ErrorKindG = 1u << 7;
inline constexpr uint32_t kChip2PciAccess8 = 1u << 8;
inline constexpr uint32_t kChip2PciAccess11 = 1u << 11;
inline constexpr uint32_t kChip2ErrorKindH = 1u << 13;
inline constexpr uint32_t kChip2ErrorKindI = 1u << 14;
inline constexpr uint32_t kChip2ErrorKindJ = 1u << 17;
inline constexpr uint32_t kChip2PciAccess18 = 1u << 18;
inline constexpr uint32_t kChip2ErrorKindK = 1u << 21;
inline constexpr uint32_t kChip2ErrorKindL = 1u << 22;
// The bits that open the chipset PCI accessors.
inline constexpr uint32_t kGateFlags = kChipDevice5 | kChipRegister40 | kChipSizeS2 | kChipPciAccess |
                                       kChipErrorKindC | kChipErrorKindD;
inline constexpr uint32_t kGateFlags2 = kChip2Cr0Cache | kChip2ErrorKindE | kChip2ErrorKindF | kChip2ErrorKindG |
                                        kChip2PciAccess8 | kChip2PciAccess11 | kChip2ErrorKindH |
                                        kChip2ErrorKindI | kChip2PciAccess18;
inline bool ChipsetAccessGate(const MemoryModel& m) {
    return (m.ChipsetFlags & kGateFlags) != 0 || (m.ChipsetFlags2 & kGateFlags2) != 0;
}

// CacheControl bits: the nine switching mechanisms.
inline constexpr uint32_t kCachePort87A = 1u << 0;
inline constexpr uint32_t kCachePortsC78 = 1u << 1;
inline constexpr uint32_t kCacheMappedByte = 1u << 2;
inline constexpr uint32_t kCacheCr0 = 1u << 3;
inline constexpr uint32_t kCachePortC6A = 1u << 4;
inline constexpr uint32_t kCachePort301 = 1u << 5;
inline constexpr uint32_t kCachePortCD8Both = 1u << 6;
inline constexpr uint32_t kCachePortCD8 = 1u << 7;
inline constexpr uint32_t kCacheChipset = 1u << 8;

// The maker's PCI vendor id (the device-5 rule compares it).
inline constexpr uint16_t kMakerPciVendorId = 0x1D5A;

// Memory driver requests (the chipset cache-off commands).
inline constexpr uint32_t kCacheOffCommand20 = 0x220020;
inline constexpr uint32_t kCacheOffCommand24 = 0x220024;
inline constexpr uint32_t kCacheOffCommand28 = 0x220028;
inline constexpr uint32_t kCacheOffCommand2C = 0x22002C;
inline constexpr uint32_t kCacheOffCommand30 = 0x220030;
inline constexpr uint32_t kCacheOffCommand34 = 0x220034;

// Error code of a block that passed again with the cache off.
inline constexpr uint16_t kErrorExternalCache = 12;
// Error code of a chipset-reported memory error.
inline constexpr uint16_t kErrorEcc = 4;
// The ECC mark of ErrorFlags.
inline constexpr uint16_t kErrorFlagEcc = 0x40;

// Status-window masks.
inline constexpr uint32_t kMaskAll = 0xFFFFFFFF;
inline constexpr uint32_t kMaskAuditor = 0x50;

// Module string ids.
inline constexpr uint16_t kTextEccFault = 2016;
inline constexpr uint16_t kTextErrorOn = 2025;
inline constexpr uint16_t kTextUndetermined = 2026;
inline constexpr uint16_t kTextSyndrome = 2027;
inline constexpr uint16_t kTextSimmSlot = 2028;
inline constexpr uint16_t kTextExpansionBoard = 2029;
inline constexpr uint16_t kTextBank = 2031;
inline constexpr uint16_t kTextSimmBank = 2032;
inline constexpr uint16_t kTextDimmSlot = 2035;
inline constexpr uint16_t kTextCacheOff = 2039;
inline constexpr uint16_t kTextCacheOn = 2040;
inline constexpr uint16_t kTextGenericMemoryModel = 2087;
inline constexpr uint16_t kTextGenericCacheModel = 2088;
inline constexpr uint16_t kTextCurrentState = 2092;
inline constexpr uint16_t kTextNewState = 2093;
inline constexpr uint16_t kTextRestoreState = 2094;
inline constexpr uint16_t kTextMemorySlot = 2132;
inline constexpr uint16_t kTextCard = 2136;

// --- what the operations need of the test and the machine ---------------------

// Fields of the memory test object, by their names there. The test object
// holds one (or derives from it) so that what the operations write stays.
struct MemoryModelFields {
    // Identity of the machine.
    uint16_t RawSystemId = 0;
    uint16_t SystemId = 0;
    uint16_t EisaCpuId = 0;
    uint16_t CpuType = 0;
    uint16_t ProductType = 0;
    uint8_t PciAvailable = 0;
    uint8_t BiosSignatureKind = 0;
    uint8_t L2CacheInstalled = 0;
    uint16_t CacheSizeKB = 0;
    // Chipset error state.
    uint16_t ChipsetErrorStatus = 0;
    uint32_t FailAddress = 0;
    uint8_t EccErrorMark = 0;
    uint16_t ErrorFlags = 0;
    uint16_t ErrorTextId = 0;
    uint16_t ErrorDetailTextId = 0;
    uint8_t ChipsetErrorOptions = 0;  // no option sets it; kept 0
    // Error location.
    uint8_t DimmMemory = 0;
    uint8_t MemoryOrganisation = 0;
    uint8_t RowMode = 0;
    uint8_t SlotNumbering = 0;  // no option sets it; kept 0
    uint16_t TotalMemoryMB = 0;
    uint16_t LowMemoryBound = 0;
    uint16_t ChipsetRowValue = 0;  // no check stores it; row matching stays off
    uint32_t ExpectedValue = 0;
    uint32_t ActualValue = 0;
    uint8_t BoardCount = 0;
    // The test's copy of the location map's boards (kMaxBoards entries);
    // their module references point into the test's own module copy.
    BoardEntry* Boards = nullptr;
    const BoardEntry* FailingBoard = nullptr;
    ModuleEntry* FailingModule = nullptr;
};

// The machine: ports, PCI configuration space (location word bus * 256 +
// device * 8 + function), physical memory and the processor's CPUID.
class ModelHardware {
public:
    virtual ~ModelHardware() = default;
    virtual uint8_t InByte(uint16_t port) = 0;
    virtual uint16_t InWord(uint16_t port) = 0;
    virtual uint32_t InLong(uint16_t port) = 0;
    virtual void OutByte(uint16_t port, uint8_t value) = 0;
    virtual void OutWord(uint16_t port, uint16_t value) = 0;
    virtual void OutLong(uint16_t port, uint32_t value) = 0;
    // Reads leave 0 when the call fails.
    virtual uint8_t PciReadByte(uint16_t location, uint8_t reg) = 0;
    virtual uint16_t PciReadWord(uint16_t location, uint8_t reg) = 0;
    virtual uint32_t PciReadLong(uint16_t location, uint8_t reg) = 0;
    virtual void PciWriteByte(uint16_t location, uint8_t reg, uint8_t value) = 0;
    virtual void PciWriteLong(uint16_t location, uint8_t reg, uint32_t value) = 0;
    // Width 1 or 2; a failed read gives 0, a failed write nothing.
    virtual uint32_t PhysRead(uint32_t address, unsigned width) = 0;
    virtual void PhysWrite(uint32_t address, unsigned width, uint32_t value) = 0;
    // eax, ebx, ecx, edx of CPUID(leaf, subleaf).
    virtual void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) = 0;
};

// The memory driver's requests. A closed driver answers ReadCr0 with 0 and
// sends nothing.
class MemoryDriverRequests {
public:
    virtual ~MemoryDriverRequests() = default;
    virtual uint32_t ReadCr0() = 0;
    virtual void WriteCr0(uint32_t value) = 0;
    virtual void DriverCommand(uint32_t code) = 0;
};

// The test's module strings and its status window.
class ModelReporter {
public:
    virtual ~ModelReporter() = default;
    // The module string (at most 80 characters), "" when there is none.
    virtual std::string LoadString(uint16_t id) = 0;
    // DiagnosticTest::PostStatusTty.
    virtual void PostStatusTty(const char* text, uint32_t userMask) = 0;
};

// Production machine: the utility library's port, PCI and physical memory
// calls and the processor's own CPUID. Writes reach only a simulated
// machine; on a real one they are dropped.
class UtilModelHardware final : public ModelHardware {
public:
    uint8_t InByte(uint16_t port) override;
    uint16_t InWord(uint16_t port) override;
    uint32_t InLong(uint16_t port) override;
    void OutByte(uint16_t port, uint8_t value) override;
    void OutWord(uint16_t port, uint16_t value) override;
    void OutLong(uint16_t port, uint32_t value) override;
    uint8_t PciReadByte(uint16_t location, uint8_t reg) override;
    uint16_t PciReadWord(uint16_t location, uint8_t reg) override;
    uint32_t PciReadLong(uint16_t location, uint8_t reg) override;
    void PciWriteByte(uint16_t location, uint8_t reg, uint8_t value) override;
    void PciWriteLong(uint16_t location, uint8_t reg, uint32_t value) override;
    uint32_t PhysRead(uint32_t address, unsigned width) override;
    void PhysWrite(uint32_t address, unsigned width, uint32_t value) override;
    void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) override;
};

// A memory driver that is not open.
class ClosedMemoryDriver final : public MemoryDriverRequests {
public:
    uint32_t ReadCr0() override { return 0; }
    void WriteCr0(uint32_t) override {}
    void DriverCommand(uint32_t) override {}
};

// --- the processor's own caches --------------------------------------------------

// The processor family of CPUID function 1 (bits 8-11 of EAX).
uint32_t CpuidFamily(ModelHardware& hw);
// The geometry of this processor's caches from CPUID: the descriptors of
// function 2, and where those name none (or defer to function 4), the
// deterministic parameters of function 4 or the extended functions
// 80000005h/80000006h. Fills only the geometry fields; false when CPUID
// named no cache.
bool ReadProcessorCacheModel(ModelHardware& hw, MemoryModel& model);

// --- the operations of the test --------------------------------------------------

// Cache option state of one worker's run.
struct CacheRunState {
    uint8_t RecordedState = 0;
    uint8_t StartState = 0;
    bool CacheOwner = false;
    bool ForceCache = false;
    bool ForceCacheState = false;
    bool CacheToggle = false;
    bool SubBlock = false;
};

class MemoryModelControl {
public:
    MemoryModelControl(MemoryModelFields& fields, ModelHardware& hw, MemoryDriverRequests& driver,
                       ModelReporter& reporter)
        : f_(fields), hw_(hw), driver_(driver), reporter_(reporter) {}

    // Model selection.
    void SelectMemoryModel(MemoryModel& model, bool& genericUsed);
    void ClearMemoryModel(MemoryModel& model);
    uint16_t LookupMemoryModel(MemoryModel& model);
    void SetGenericMemoryModel(MemoryModel& model);
    uint16_t LookupCacheModel(MemoryModel& model);

    // Cache state and switching.
    uint16_t IsCacheEnabled(const MemoryModel& model);
    uint16_t EnableCache(const MemoryModel& model);
    bool DisableCache(const MemoryModel& model);
    bool TurnCacheOff(const MemoryModel& model);
    bool ShouldRetryWithCacheOff(const MemoryModel& model);
    void EnableCacheThroughCr0(const MemoryModel& model);
    int SetCacheRegisterWindow(bool open);
    int SwitchConfigMode(bool leave);
    int IsConfigModeOff();
    void ReadBoardPortBytes(const MemoryModel& model, uint8_t* bytes, uint16_t count);

    // Cache options of a run.
    void StartPassCacheOptions(const MemoryModel& model, CacheRunState& run, uint8_t& toggleState);
    void SetCacheState(bool on, uint8_t& recordedState, const MemoryModel& model);
    void ToggleCacheForBlock(uint8_t recordedState, uint32_t blockSize, uint32_t threshold, const MemoryModel& model,
                             uint8_t& toggleState, char* text, size_t textSize, bool cacheOwner);
    static void FlipCacheToggleState(bool hasCacheModel, bool cacheToggle, bool cacheOwner, uint8_t toggleState,
                                     uint8_t& recordedState);
    void RestoreCacheState(const MemoryModel& model, CacheRunState& run);
    void RestorePreviousCacheState(const MemoryModel& model, CacheRunState& run);
    // Repeats a failed block with the cache off: `repeat` runs the same
    // kernel again (under the run loop's exception guard) and answers
    // whether it passed, writing its error code. False when no repeat ran.
    template <class Repeat>
    bool RetryWithCacheOff(const MemoryModel& model, uint16_t& errorCode, Repeat&& repeat) {
        if (!ShouldRetryWithCacheOff(model) || !TurnCacheOff(model)) return false;
        if (repeat(errorCode)) errorCode = kErrorExternalCache;
        else EnableCache(model);
        return true;
    }

    // Chipset PCI accessors (bus b, device d, register r).
    uint8_t ChipsetPciReadByte(uint8_t b, uint8_t d, uint8_t r, const MemoryModel& model);
    uint16_t ChipsetPciReadWord(uint8_t b, uint8_t d, uint8_t r, const MemoryModel& model);
    uint32_t ChipsetPciReadLong(uint8_t b, uint8_t d, uint8_t r, const MemoryModel& model);
    void ChipsetPciWriteByte(uint8_t b, uint8_t d, uint8_t r, uint8_t value, const MemoryModel& model);
    void ChipsetPciWriteLong(uint8_t b, uint8_t d, uint8_t r, uint32_t value, const MemoryModel& model);

    // Chipset error detection.
    void MaskChipsetErrors(const MemoryModel& model, uint16_t mask, uint8_t image[8], uint16_t testKind);
    void UnmaskChipsetErrors(const MemoryModel& model, uint16_t mask, uint8_t image[8]);
    uint16_t CheckChipsetErrors(const MemoryModel& model, uint16_t& syndrome, uint32_t& address);
    void UseChipsetErrorAddress(uint16_t flags, uint32_t value, uint32_t& currentAddress);
    void ReportChipsetError(uint16_t flags, uint16_t& errorCode, uint8_t& eccMark, uint16_t& errorFlags,
                            int32_t& blockResult, uint16_t& textId, uint16_t& detailTextId);
    void SaveChipsetErrorCommand(const MemoryModel& model, int32_t& saved);
    void RestoreChipsetErrorCommand(const MemoryModel& model, uint8_t value);
    void ReadMappedRegisters(uint32_t address, uint8_t* bytes, uint32_t count);
    void WriteMappedRegisters(const uint8_t* bytes, uint32_t address, uint32_t count);
    void ReadRowBoundaries(uint8_t count, uint8_t* bytes);
    // The string id of a ChipsetErrorFlags value, 0 when it has none.
    static uint16_t ChipsetErrorTextId(uint16_t flags);

    // Error location: the location line into text (kLocationTextSize bytes).
    static constexpr size_t kLocationTextSize = 80;
    void FormatErrorLocation(uint32_t location, char* text);
    int SyndromeToSlotOffset(uint16_t syndrome);

private:
    struct Match;
    bool MatchModuleByAddress(uint16_t address64K, Match& m);
    bool ModuleContainsAddress(uint16_t address64K, uint16_t mb, uint32_t& runningTotal, ModuleEntry& module);
    bool MatchModuleByRow(uint16_t row, Match& m);
    bool RowFromRegister(uint16_t& row);
    std::string ComposeLocationText(bool matched, uint32_t location, bool odd);
    std::string FormatModuleText(const BoardEntry& board, const ModuleEntry& module);
    std::string FormatEccSimmSlot(int bank, uint16_t syndrome);
    std::string FormatEccDimmSlot(int a, int b, int u, int e);
    bool IsOn(uint32_t mechanism, const MemoryModel& model);
    void SwitchOn(uint32_t mechanism, const MemoryModel& model);
    void SwitchOff(uint32_t mechanism, const MemoryModel& model);
    void PostStateLine(uint16_t headId, bool on);
    bool SavesErrorCommand(const MemoryModel& model) const;
    uint16_t ReadingToState(const MemoryModel& model) { return IsCacheEnabled(model) ? 1 : 0; }

    MemoryModelFields& f_;
    ModelHardware& hw_;
    MemoryDriverRequests& driver_;
    ModelReporter& reporter_;
};

}  // namespace memmodel
