// The node enumeration test: the controller's node report in its dialog,
// or in the log where nobody can answer a window.
#pragma once
#include "usb_test_base.h"

class NodeEnumeration : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
