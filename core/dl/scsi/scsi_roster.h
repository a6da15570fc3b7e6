// The storage module's test tables, one for each kind of device, a row a
// test in the order the devices list them.
#pragma once
#include "dl_test_table.h"

namespace scsimod {

extern const DLTestTable kHardDiskTests;      // hard drives and drive emulators
extern const DLTestTable kArrayMemberTests;   // drives behind an array controller and hot-plug slots
extern const DLTestTable kBackplaneTests;
extern const DLTestTable kCdRomTests;
extern const DLTestTable kDvdTests;
extern const DLTestTable kCdRwmTests;
extern const DLTestTable kComboTests;
extern const DLTestTable kDvdRwTests;
extern const DLTestTable kDvdRamTests;
extern const DLTestTable kDvdPlusRTests;
extern const DLTestTable kPdCdTests;
extern const DLTestTable kTapeTests;
extern const DLTestTable kChangerTests;
extern const DLTestTable kTapeControllerTests;
extern const DLTestTable kZipTests;
extern const DLTestTable kJazTests;
extern const DLTestTable kLs120Tests;
extern const DLTestTable kHardDisk1394Tests;
extern const DLTestTable kDiskArrayTests;

}  // namespace scsimod
