// The multiport test: a mouse the operator plugs in is found on one of the
// USB 1.x ports of a controller.
#pragma once
#include "usb_test_base.h"

class MultiPortTest : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
