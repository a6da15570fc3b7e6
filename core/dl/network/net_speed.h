// The speed test: the link speed in megabits against the "Speed" text,
// which starts as the speed found at identification.
#pragma once
#include <memory>

#include "net_test_base.h"

class NetSpeedTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;

protected:
    bool AddControls() override;

private:
    std::unique_ptr<ZVXEditText> speed_;
};
