// The region test: at sectors spread evenly over the drive, each read,
// written back, read again and compared, so that the drive keeps its data.
#pragma once
#include <cstdint>

#include "disk_test_base.h"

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
