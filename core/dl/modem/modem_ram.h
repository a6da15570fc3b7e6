// The RAM Test: a register of the modem's RAM written, read back and
// restored.
#pragma once
#include "modem_test_base.h"

class ModemRAMTest : public ModemTest {
public:
    using ModemTest::ModemTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
