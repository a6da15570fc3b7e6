// The removal test: the drive must see the diskette taken out and put
// back in.
#pragma once
#include "disk_diskette_mechanics.h"

class DisketteRemovedTest : public DisketteMechanicsTest {
public:
    using DisketteMechanicsTest::DisketteMechanicsTest;
    bool CreateTestRecord() override;

protected:
    bool Body() override;

private:
    bool Removed();
};
