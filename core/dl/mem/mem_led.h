// What the memory LED tests share: the maker's memory LED controller (PCI
// bus 0, device 16) drives a green and an amber LED and eight DIMM status
// LEDs per memory cartridge, up to five cartridges; the operator watches the
// lights and answers the test's prompts. The access to the controller and
// the run of the three tests.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "dl_params_classes.h"
#include "mem_test_base.h"

inline constexpr int kLedCartridges = 5;
inline constexpr int kLedDimms = 8;
inline constexpr uint8_t kLedSelectAll = 99;
inline constexpr uint32_t kLedOnMs = 500;
inline constexpr int kLedSweeps = 3;

// Where one DIMM status LED sits in the controller's configuration space.
struct DimmLedLocation {
    uint8_t bus, device, function, reg;
    uint8_t width;  // bits: 8, 16 or 32
    uint8_t shift;
};
extern const DimmLedLocation kDimmLedTable[kLedCartridges][kLedDimms];

// The LED access of one test run; not a test itself. The prompts go through
// the test that runs it.
class MemoryLedTest {
public:
    enum Kind : int32_t { kCartridge = 0, kDimm = 1, kRandom = 2 };
    // random: the generator's next 15-bit number, given the seed; by default
    // the C runtime's generator.
    using Random = std::function<uint32_t(uint32_t* seed)>;

    explicit MemoryLedTest(DiagnosticTest& test, Random random = {});
    virtual ~MemoryLedTest() = default;

    // One question of the cartridge or DIMM test. True when the pass ended
    // with a verdict (right or wrong).
    virtual bool RunSweepTest();
    // The random test's five questions; true when it ended with a verdict.
    virtual bool RunRandomTest();
    virtual bool IsLedControllerPresent();
    virtual uint8_t PciReadByte(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg);
    virtual uint16_t PciReadWord(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg);
    virtual uint32_t PciReadDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg);
    virtual void PciWriteByte(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint8_t value);
    virtual void PciWriteWord(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint16_t value);
    virtual void PciWriteDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint32_t value);
    virtual void SaveLedRegisters();
    virtual void RestoreLedRegisters();
    // The LEDs the cartridge and DIMM selectors name; state 1 lights them.
    virtual void SetDimmLeds(uint8_t state);
    virtual void SetCartridgeLed(uint8_t cartridge, bool on);

    int32_t TestKind = kCartridge;
    uint8_t CartridgeSelector = kLedSelectAll;
    uint8_t DimmSelector = kLedSelectAll;
    uint8_t Green = 0;
    uint8_t Amber = 0;
    uint8_t Blink = 0;
    uint8_t Sequential = 0;
    uint16_t ErrorCode = 0;

private:
    uint32_t NextRandom() { return random_(&seed_); }
    void SeedFromTime();
    // The operator's answer; false when none came (the box could not be
    // shown, or was left empty) or the test is to stop.
    bool Ask(const char* prompt, int32_t width, char* answer);

    DiagnosticTest& test_;
    Random random_;
    uint32_t seed_ = 1;
    uint16_t savedWords_[5] = {};
    uint32_t savedDword_ = 0;
    uint8_t savedByte_ = 0;
};

// The three tests share their run: kind, prompts and error keys differ.
class MemoryLedTestBase : public MemoryDiagnosticTest {
public:
    MemoryLedTestBase(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device, int32_t kind,
                      uint16_t unitKey);
    ~MemoryLedTestBase() override;

    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    ZVXSpinButton* Loop() const { return loop_; }

protected:
    // The LED object of a run.
    virtual std::unique_ptr<MemoryLedTest> MakeLedObject() { return std::make_unique<MemoryLedTest>(*this); }

private:
    int32_t kind_;
    uint16_t unitKey_;
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* loop_ = nullptr;
};
