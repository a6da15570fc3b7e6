// The Ultra-DMA check: the drive's selected Ultra-DMA mode reaches the
// speed chosen.
#pragma once
#include "disk_test_base.h"

class HddUDMATest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~HddUDMATest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // 16, 25, 33, 44, 66, 100, 133 MHz.
    const ZVXItemText* Item(int i) const { return items_[i]; }
    // The speed of the first item selected, 0 for none.
    uint32_t ChosenMhz() const;

private:
    ZVXTestParametersRecord* block_ = nullptr;
    ZVXComboBox* combo_ = nullptr;
    ZVXItemText* items_[7] = {};
};
