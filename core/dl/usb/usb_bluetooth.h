// The base of the Bluetooth tests: the helper library loaded for the run,
// its export called by the test.
#pragma once
#include <cstdint>

#include "usb_test_base.h"

class BluetoothTest : public USBTest {
public:
    using USBTest::USBTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    virtual uint16_t Key2() const = 0;  // the second error key
    virtual const char* Export() const = 0;
    virtual void Call(int32_t (*call)()) = 0;
};
