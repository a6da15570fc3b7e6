// The MMX register test: the processor reports MMX and does not emulate it.
#pragma once
#include <cstdint>

#include "cpu_reg.h"

class c_MMX_RegTest : public c_RegTest {
public:
    using c_RegTest::c_RegTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
