// The lines test on the PLUX 537 fixture: the control, status and data
// line groups the operator chose.
#pragma once
#include <cstdint>
#include <memory>

#include "par_test_base.h"

class LinesTest : public ParallelTest {
public:
    using ParallelTest::ParallelTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool RunGroups(uint16_t* key3);
    bool RunGroup(int group, uint16_t* key3);

    const ZVXCheckBox* GroupControl(int group) const;

private:
    std::unique_ptr<ZVXCheckBox> control_, status_, data_;
};
