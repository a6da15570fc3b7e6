// The cable test: the adapter's link is up, unless its settings say it has
// no cable; the operator is asked to attach one before each retry.
#pragma once
#include "net_test_base.h"

class NetCableTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;

protected:
    void BeforeAttempt(int32_t attempt) override;
};
