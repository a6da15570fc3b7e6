// The self-test: on NT 4.0 and 9x the adapter's device must report no
// problem; the later families have no such state to read and pass.
#pragma once
#include "net_test_base.h"

class NetBISTTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;
};
