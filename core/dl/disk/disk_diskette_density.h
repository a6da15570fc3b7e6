// The density test: a low-density diskette, then a high-density one,
// each recognised by the medium's size.
#pragma once
#include "disk_diskette_mechanics.h"

class DisketteDensityTest : public DisketteMechanicsTest {
public:
    using DisketteMechanicsTest::DisketteMechanicsTest;
    bool CreateTestRecord() override;

protected:
    bool Body() override;

private:
    bool LowDensity() const;
};
