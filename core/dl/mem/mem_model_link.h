// The memory model (model/) bound to the memory test object: the test's
// fields, the utility library's ports, PCI and physical memory, the module's
// memory driver, and the test's strings and status window. The pattern run
// loops reach it as their PatternHardware; the SPD EEPROM test asks it
// whether the machine lets the test run.
#pragma once
#include "mem_pattern_hw.h"

class MemoryDiagnosticTest;

class ModelPatternHardware : public PatternHardware {
public:
    void SelectMemoryModel(MemoryDiagnosticTest& twin, PatternModelState& m) override;
    void ReleaseMemoryModel(PatternModelState& m) override;

    void SaveChipsetErrorCommand(PatternModelState& m, uint32_t* saved) override;
    void RestoreChipsetErrorCommand(PatternModelState& m, uint32_t saved) override;
    void MaskChipsetErrors(PatternModelState& m, uint32_t mask, uint16_t testCode) override;
    void UnmaskChipsetErrors(PatternModelState& m, uint32_t mask) override;
    uint16_t CheckChipsetErrors(PatternModelState& m, MemoryDiagnosticTest& twin) override;
    void UseChipsetErrorAddress(PatternModelState& m, uint16_t flags, uint64_t value, uint64_t* current) override;
    int ReportChipsetError(PatternModelState& m, MemoryDiagnosticTest& twin, uint16_t flags,
                           uint16_t* blockErrorCode, int passResult) override;

    bool IsCacheEnabled(PatternModelState& m) override;
    void EnableCache(PatternModelState& m) override;
    void DisableCache(PatternModelState& m) override;
    void SetCacheState(PatternModelState& m, bool on, bool* cacheState) override;
    void ToggleCacheForBlock(PatternModelState& m, bool* cacheState, uint64_t blockSize, uint64_t threshold,
                             uint8_t* toggleState, char* text, size_t textSize, bool cacheOwner) override;
    void FlipCacheToggleState(PatternModelState& m, bool cacheOwner, uint8_t* toggleState, bool* cacheState) override;
    bool TurnCacheOffForRetry(PatternModelState& m) override;

    void FormatErrorLocation(MemoryDiagnosticTest& launched, uint64_t address, char* text, size_t size) override;
};

// The SPD EEPROM test's model check: without a model row that carries the
// SPD-test flag, or (once the start line was posted) without a cache model
// row, it posts the generic model's line and answers false.
bool SpdTestModelAllows(MemoryDiagnosticTest& test, bool startPosted);
