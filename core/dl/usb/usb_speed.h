// The speed test: the speed file names the USB 2.0 speed and a high-speed
// device hangs on a USB 2.0 controller's tree.
#pragma once
#include "usb_test_base.h"

class SpeedTest : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
