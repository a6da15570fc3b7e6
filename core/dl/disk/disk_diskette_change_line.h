// The change-line test: the diskette taken out and put back, and the
// drive's change line must say so.
#pragma once
#include "disk_diskette_mechanics.h"

class DisketteChangeLineTest : public DisketteMechanicsTest {
public:
    using DisketteMechanicsTest::DisketteMechanicsTest;
    bool CreateTestRecord() override;

protected:
    bool Body() override;
};
