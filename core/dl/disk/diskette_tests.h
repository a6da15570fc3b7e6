// The diskette drive's tests: the mechanics (change line, density, write
// protect, removal) in rounds of prompts and checks, the fast LED blinks at
// the controller's digital output register, the track format, the read,
// verify and write walks set up for a diskette, and the three-mode format.
#pragma once
#include <cstdint>

#include "disk_interface_tests.h"
#include "disk_tests.h"

// Names and keywords of the diskette tests.
enum : uint32_t {
    kStrFastLedTest = 2325, kStrKeyFastLedTest = 7125,
    kStrChangeLineTest = 2315, kStrKeyChangeLineTest = 7104,
    kStrWriteProtectTest = 2309, kStrKeyWriteProtectTest = 7106,
    kStrDensityTest = 2307, kStrKeyDensityTest = 7111,
    kStrSeqWrcTest = 2319, kStrKeySeqWrcTest = 7110,
    kStrFormatTest = 2314, kStrKeyFormatTest = 7114,
    kStrRemovedTest = 2318, kStrKeyRemovedTest = 7109,
    kStrThreeModeTest = 2709, kStrKeyThreeModeTest = 7335,
    kStrDisketteLedTest = 2305, kStrKeyDisketteLedTest = 7103,
    kStrKeyDisketteResetTest = 7105,
};

// The frame of the mechanics tests: MaxRetries, the start, the medium and
// the rounds; the body reports its own failure.
class DisketteMechanicsTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DisketteMechanicsTest() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* RetriesControl() const { return retries_; }

protected:
    // Registers with MaxRetries (and Standard when asked for).
    bool RegisterMechanics(uint32_t userLevels, uint8_t interactive, bool standard);
    // The test's loops; false when one failed (its error posted).
    virtual bool Body() = 0;
    // While the condition is unmet, at most MaxRetries + 1 rounds: met :=
    // round(number), then a termination check (a request ends the loop).
    template <class Round>
    bool Rounds(bool met, Round round);
    // Posts the description as status text and line, and error (6, 0, code).
    void Fail(uint32_t textId, uint16_t code);
    // Reads the sector at track 38, head 1, sector 1 into buffer.
    bool ReadProbe(uint8_t* buffer);

    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* retries_ = nullptr;
    ZVXCheckBox* standard_ = nullptr;
    int32_t maxRetries_ = 1;
    bool aborted_ = false;
    bool refused_ = false;  // the write gate refused the write-back
};

class DisketteChangeLineTest : public DisketteMechanicsTest {
public:
    using DisketteMechanicsTest::DisketteMechanicsTest;
    bool CreateTestRecord() override;

protected:
    bool Body() override;
};

class DisketteDensityTest : public DisketteMechanicsTest {
public:
    using DisketteMechanicsTest::DisketteMechanicsTest;
    bool CreateTestRecord() override;

protected:
    bool Body() override;

private:
    bool LowDensity() const;
};

class DisketteWriteProtectTest : public DisketteMechanicsTest {
public:
    using DisketteMechanicsTest::DisketteMechanicsTest;
    bool CreateTestRecord() override;
    const ZVXCheckBox* StandardControl() const { return standard_; }

protected:
    bool Body() override;

private:
    // Reads the probe sector and, only after a good read, writes it back;
    // then whether the write met a write-protected medium.
    bool Protected();
};

class DisketteRemovedTest : public DisketteMechanicsTest {
public:
    using DisketteMechanicsTest::DisketteMechanicsTest;
    bool CreateTestRecord() override;

protected:
    bool Body() override;

private:
    bool Removed();
};

// The drive reset through the BIOS, reported as the hard drives' reset test.
class DisketteResetTest : public ResetTest {
public:
    using ResetTest::ResetTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

// The motor light blinked by bursts of reads: counted by the operator in
// the factory, confirmed as lit (Yes) elsewhere.
class DisketteLEDTest : public LEDTest {
public:
    using LEDTest::LEDTest;
    ~DisketteLEDTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // 0 retries, 1 blinks, 2 wait

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[3] = {};
};

class DisketteFastLEDTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DisketteFastLEDTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // 0 retries, 1 blinks, 2 wait

private:
    // Blinks drive A's motor light a random 1..max times; the count.
    int32_t Blink(int32_t max, int32_t wait, bool* terminated);

    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[3] = {};
};

// The track format walk over the track and head iterators.
class FormatTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    uint16_t sectorSize_ = 512;
    DiskWalk walk_;
};

class DisketteFormatTest : public RangedTest<FormatTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class SeqDisketteReadTest : public RangedTest<ReadTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class RandomDisketteReadTest : public RangedTest<ReadTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class SeqDisketteVerifyTest : public VerifyTest {
public:
    using VerifyTest::VerifyTest;
    ~SeqDisketteVerifyTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const DiskRange& Range() const { return range_; }
    const ZVXSpinButton* ErrorsControl() const { return totalErrors_; }

private:
    ZVXTestParametersRecord* block_ = nullptr;
    DiskRange range_;
    ZVXSpinButton* totalErrors_ = nullptr;
};

class SequentialDisketteWRCTest : public RangedTest<WRCTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

// Each chosen track and head formatted in the drive's other recording mode
// and back.
class Japan3ModeTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    uint16_t bytesPerSector_ = 512;
    DiskWalk walk_;
};

class Diskette3ModeTest : public RangedTest<Japan3ModeTest> {
public:
    using RangedTest::RangedTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
