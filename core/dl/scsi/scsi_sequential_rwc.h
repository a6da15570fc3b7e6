// The writing tests that walk a range in order: read-write-compare-restore
// and write-read-compare of every Nth block, upwards or downwards, and the
// region test that spreads read-write-compare-restore over the whole disk;
// and the optical drives' access-time test, which only prepares the medium.
#pragma once
#include "scsi_test_base.h"

namespace scsimod {
enum : uint16_t { kSeqWrcTestNumber = 5, kSeqRwcTestNumber = 7, kRegionTestNumber = 23, kOneThirdAccessTestNumber = 31 };
}  // namespace scsimod

class SequentialRWCTest : public RWCTest {
public:
    using RWCTest::RWCTest;
    ~SequentialRWCTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* StartControl() const { return start_; }
    const ZVXSpinButton* EndControl() const { return end_; }
    const ZVXSpinButton* IncrementControl() const { return increment_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* start_ = nullptr;
    ZVXSpinButton* end_ = nullptr;
    ZVXSpinButton* pattern_ = nullptr;
    ZVXSpinButton* increment_ = nullptr;
};

class SequentialWRCTest : public WRCTest {
public:
    using WRCTest::WRCTest;
    ~SequentialWRCTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* IncrementControl() const { return increment_; }
    const ZVXCheckBox* RandomPatternControl() const { return random_pattern_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* start_ = nullptr;
    ZVXSpinButton* end_ = nullptr;
    ZVXSpinButton* pattern_ = nullptr;
    ZVXCheckBox* random_pattern_ = nullptr;
    ZVXSpinButton* increment_ = nullptr;
};

class RegionTest : public RWCTest {
public:
    using RWCTest::RWCTest;
    ~RegionTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* TestBlocksControl() const { return blocks_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* blocks_ = nullptr;
    ZVXSpinButton* pattern_ = nullptr;
};

class OneThirdAccessTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~OneThirdAccessTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* MaxAccessTimeControl() const { return max_access_time_; }
    uint32_t GetExpectedValue() const { return expected_; }
    uint32_t GetActualValue() const { return actual_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* max_access_time_ = nullptr;
    uint32_t expected_ = 0;
    uint32_t actual_ = 0;
};
