// What the pattern run loops ask of the memory model, the cache control,
// the chipset error registers and the error location. The base class
// answers as a machine without a memory model: no cache control, no chipset
// error reporting, no retry with the cache off and no location text. The
// runs use the memory model's implementation (mem_model_link.h) unless the
// module's state holds another (tests install theirs there).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class MemoryDiagnosticTest;

// Per-run state of the model that the run loop keeps for the calls below.
struct PatternModelState {
    bool genericModel = true;  // fell back to the generic model (no cache control)
    bool hasCacheModel = false;
    uint8_t savedChipsetState[8] = {};
    uint32_t savedChipsetCommand = 0;
    void* model = nullptr;  // the implementation's own record
};

class PatternHardware {
public:
    virtual ~PatternHardware() = default;
    // Fills the run's model; cache control is available when it has a cache
    // model and is not the generic one.
    virtual void SelectMemoryModel(MemoryDiagnosticTest& twin, PatternModelState& m) {
        (void)twin;
        m.genericModel = true;
        m.hasCacheModel = false;
    }
    virtual void ReleaseMemoryModel(PatternModelState& m) { (void)m; }

    // Chipset error reporting (first worker of a run only).
    // The command value is held once per launch, not per worker.
    virtual void SaveChipsetErrorCommand(PatternModelState& m, uint32_t* saved) { (void)m, (void)saved; }
    virtual void RestoreChipsetErrorCommand(PatternModelState& m, uint32_t saved) { (void)m, (void)saved; }
    virtual void MaskChipsetErrors(PatternModelState& m, uint32_t mask, uint16_t testCode) {
        (void)m, (void)mask, (void)testCode;
    }
    virtual void UnmaskChipsetErrors(PatternModelState& m, uint32_t mask) { (void)m, (void)mask; }
    // Chipset flags (0: none); may set the twin's ChipsetErrorStatus and FailAddress.
    virtual uint16_t CheckChipsetErrors(PatternModelState& m, MemoryDiagnosticTest& twin) {
        (void)m, (void)twin;
        return 0;
    }
    // On the systems whose chipset names the failing place itself, that
    // value replaces the current physical address.
    virtual void UseChipsetErrorAddress(PatternModelState& m, uint16_t flags, uint64_t value, uint64_t* current) {
        (void)m, (void)flags, (void)value, (void)current;
    }
    // Turns nonzero chipset flags into the block error code and error flags;
    // answers the pass result.
    virtual int ReportChipsetError(PatternModelState& m, MemoryDiagnosticTest& twin, uint16_t flags,
                                   uint16_t* blockErrorCode, int passResult) {
        (void)m, (void)twin, (void)flags, (void)blockErrorCode;
        return passResult;
    }

    // Cache control (only asked when the model has cache control).
    virtual bool IsCacheEnabled(PatternModelState& m) { (void)m; return true; }
    virtual void EnableCache(PatternModelState& m) { (void)m; }
    virtual void DisableCache(PatternModelState& m) { (void)m; }
    // "Force Cache" at the start of a pass: switches the cache on or off and
    // records the state it then reads.
    virtual void SetCacheState(PatternModelState& m, bool on, bool* cacheState) {
        if (on) EnableCache(m);
        else DisableCache(m);
        *cacheState = IsCacheEnabled(m);
    }
    // Cache toggle of a variant-A block: may switch the cache for the block
    // and put ", Cache = ON" / ", Cache = OFF" or nothing into the text.
    virtual void ToggleCacheForBlock(PatternModelState& m, bool* cacheState, uint64_t blockSize, uint64_t threshold,
                                     uint8_t* toggleState, char* text, size_t textSize, bool cacheOwner) {
        (void)m, (void)cacheState, (void)blockSize, (void)threshold, (void)toggleState, (void)cacheOwner;
        if (textSize) text[0] = '\0';
    }
    // After every sweep with cache toggle on.
    virtual void FlipCacheToggleState(PatternModelState& m, bool cacheOwner, uint8_t* toggleState, bool* cacheState) {
        (void)m, (void)cacheOwner, (void)toggleState, (void)cacheState;
    }
    // The retry of a failed block: true when the cache was switched off for it.
    virtual bool TurnCacheOffForRetry(PatternModelState& m) { (void)m; return false; }

    // The location line of a failing address (empty when it cannot be told).
    virtual void FormatErrorLocation(MemoryDiagnosticTest& launched, uint64_t address, char* text, size_t size) {
        (void)launched, (void)address;
        if (size) text[0] = '\0';
    }
};
