// The internal loop-back test: the control latch and, through board latch
// 65h, the data latch read back their patterns.
#pragma once
#include <cstdint>

#include "par_test_base.h"

class ParallelInternalLoopbackTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    bool RunPass();
    bool CheckControlLatch();
    bool CheckDataLatch(uint8_t pattern);
};
