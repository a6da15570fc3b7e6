// The bi-directional test on the PLUX 537 fixture: the fixture found, then
// the standard mode's bi-directional transfer when chosen.
#pragma once
#include <cstdint>
#include <memory>

#include "par_test_base.h"

class BIDIRTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool RunRows(uint16_t* key3);
    bool RunRow(int row, uint16_t* key3);

    const ZVXCheckBox* StandardControl() const { return standard_.get(); }

private:
    std::unique_ptr<ZVXCheckBox> standard_;
};
