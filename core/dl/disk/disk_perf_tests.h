// Tests beside the plain block walks: the random-seek performance test, the
// region test (read, write back, read and compare at evenly spread
// sectors), the diskette's timed soft-error sweep in alternating order and
// the file write-read-compare through the drive's file system.
#pragma once
#include <cstdint>
#include <string>

#include "block_iterators.h"
#include "disk_tests.h"

class PerformanceTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~PerformanceTest() override { delete tracks_; }
    // The timed walk over the iterator against the limit.
    void RunWalk();

protected:
    blockiter::Iterator* tracks_ = nullptr;
    uint32_t limitMs_ = 50;
};

class RandomDiskPerformanceTest : public PerformanceTest {
public:
    using PerformanceTest::PerformanceTest;
    ~RandomDiskPerformanceTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // EstTickCnt, StartTrack, EndTrack, PercentCov.
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[4] = {};
};

class HDRegionTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~HDRegionTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* SectorsControl() const { return sectors_; }
    struct Position {
        int32_t track, head, sector;
    };
    // Region k of n over a drive of end track, end head and end sector.
    static Position NextRegion(uint32_t k, uint32_t n, uint32_t endTrack, uint32_t endHead, uint32_t endSector);

private:
    void TestRegions(uint32_t n);
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* sectors_ = nullptr;
};

class SoftErrorDetectionTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~SoftErrorDetectionTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // SftErrTime, PercentCov

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[2] = {};
};

class FWRCTest : public DiskBaseTest {
public:
    FWRCTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiskDevice* device);
    ~FWRCTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }  // MaxRetries, DriveNum

    static constexpr uint32_t kFileBytes = 300'000;
    // "a:\test.log", "b:\test.log", or the hard drive's letter from C on.
    static std::string FileName(uint8_t driveNumber, int32_t driveNum);

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[2] = {};
};
