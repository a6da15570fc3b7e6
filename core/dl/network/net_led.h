// The LED test: echoes go out while the operator watches the adapter's
// LEDs, and the operator's answer decides.
#pragma once
#include "net_test_base.h"

class NetLEDTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;
};
