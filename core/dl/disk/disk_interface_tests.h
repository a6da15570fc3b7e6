// Tests of a drive's connection rather than its medium: DMA and Ultra-DMA
// modes, a drive reset, and the activity LED (blinks counted by the
// operator, or lit while the operator confirms it).
#pragma once
#include <cstdint>
#include <string>

#include "block_iterators.h"
#include "disk_tests.h"

// The record of a disk test with every field these tests set; the
// registration's result.
bool RegisterDiskTest(DiskBaseTest& test, const ZVXTestParametersRecord* block, uint32_t userLevels, uint8_t quick,
                      uint8_t longTest, uint8_t interactive, uint32_t multitask, uint8_t multithreaded);

// The text as status text and as a forced status line.
void PostStatusBoth(DiagnosticTest& test, uint32_t id);
void PostStatusBoth(DiagnosticTest& test, const std::string& text);

class DiskDMATest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class HddUDMATest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~HddUDMATest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // 16, 25, 33, 44, 66, 100, 133 MHz.
    const ZVXItemText* Item(int i) const { return items_[i]; }
    // The speed of the first item selected, 0 for none.
    uint32_t ChosenMhz() const;

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXComboBox* combo_ = nullptr;
    ZVXItemText* items_[7] = {};
};

class ResetTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    // The body after StartTest: 1 passed, 0 failed, -1 aborted.
    int32_t RunReset();
};

class DiskResetTest : public ResetTest {
public:
    using ResetTest::ResetTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class LEDTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~LEDTest() override { delete tracks_; }
    // Blinks the LED with bursts of reads over the random tracks: the
    // number of blinks, 1 outside the factory's mode. aborted is set when
    // the test was asked to stop.
    int32_t Blink(bool* aborted);

protected:
    // Reads at the iterator's tracks until the deadline; false when asked
    // to stop. sectors: the read's size for a drive without the MegaIDE
    // flag.
    bool ReadBurst(uint32_t milliseconds, uint32_t sectors);
    blockiter::Iterator* tracks_ = nullptr;
    int32_t waitSeconds_ = 1;
    int32_t maxBlinks_ = 3;
};

class DiskLEDTest : public LEDTest {
public:
    using LEDTest::LEDTest;
    ~DiskLEDTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // MaxRetries, MaxBlinks, WaitTime

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[3] = {};
};

class DiskLEDCableTest : public LEDTest {
public:
    using LEDTest::LEDTest;
    ~DiskLEDCableTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // MaxRetries, LedOnTime
    // Holds the LED lit for the on-time; false when asked to stop.
    bool LightLed(int32_t seconds);

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[2] = {};
};
