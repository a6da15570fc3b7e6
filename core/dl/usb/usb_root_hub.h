// The root hub test: the first controller opens by name.
#pragma once
#include "usb_test_base.h"

class RootHubDetectTest : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
