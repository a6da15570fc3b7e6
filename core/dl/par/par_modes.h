// The modes test on the PLUX 901 fixture: the fixture found, then the
// standard, enhanced and extended modes the operator chose echo a pattern.
#pragma once
#include <cstdint>
#include <memory>

#include "par_test_base.h"

class ModesTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool RunModes(uint16_t* key3);
    bool RunMode(int row, uint16_t* key3);

    const ZVXCheckBox* ModeControl(int row) const;

private:
    std::unique_ptr<ZVXCheckBox> standard_, enhanced_, extended_;
};
