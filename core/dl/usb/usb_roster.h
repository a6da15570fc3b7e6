// The USB module's test tables: the tests of a host controller, of the USB
// floppy drive and of a Bluetooth radio.
#pragma once
#include "dl_test_table.h"

extern const DLTestTable kUsbControllerTests;
extern const DLTestTable kUsbFloppyTests;
extern const DLTestTable kUsbBluetoothTests;
