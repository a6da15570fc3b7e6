// The SMART attribute check: the raw counts of reallocation events,
// reallocated sectors and CRC errors against limits that scale with the
// drive's capacity.
#pragma once
#include "disk_test_base.h"

class DiskSACTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DiskSACTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* Control(int i) const { return spins_[i]; }
    static uint32_t GetRawValue(const uint8_t* entry);
    // The drive's capacity in whole GB, rounded up, from its sector count.
    static uint32_t CapacityGb(uint64_t sectors);
    // (rate x GB + r) / 10, r = 1 when rate x GB is not a multiple of 10.
    static uint32_t ScaledLimit(uint32_t rate, uint32_t gb);

private:
    void Check();
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXSpinButton* spins_[3] = {};
    int32_t eventRate_ = 5, sectorRate_ = 10, crcErrors_ = 0;
};
