// The ROM/Checksum Test: the modem's ROM checksum against the expected one
// (FFFFh: any).
#pragma once
#include <memory>

#include "modem_test_base.h"

class ModemROMTest : public ModemTest {
public:
    using ModemTest::ModemTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    std::unique_ptr<ZVXSpinButton> checksum;
};
