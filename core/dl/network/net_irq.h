// The interrupt test: the adapter has an interrupt line.
#pragma once
#include "net_test_base.h"

class NetIRQTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;
};
