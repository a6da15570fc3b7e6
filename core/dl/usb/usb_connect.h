// The USB floppy connect test: a file of its own written, read back and
// removed on a removable drive that holds a formatted 1.44 MB diskette.
#pragma once
#include <string>

#include "usb_test_base.h"

class ConnectTest : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The check on a drive root's folder: a file of its own, written, read
    // back and removed; 0 or the third error key.
    static uint16_t FileCheck(const std::string& folder);
};
