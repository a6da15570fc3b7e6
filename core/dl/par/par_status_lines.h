// The status lines test on the PLUX 901 fixture: each status line answers
// the fixture's status check.
#pragma once
#include <cstdint>
#include <memory>

#include "par_test_base.h"

class StatusLinesTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool RunPass(uint16_t* key3);
};
