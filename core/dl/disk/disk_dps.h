// The drive's own self-test (quick, comprehensive, selective by percent or
// by the self-test library's spans, or timed), started and polled to its
// end; in the factory a failure an earlier run logged fails it first.
#pragma once
#include <cstdint>

#include "disk_test_base.h"

class DiskDPSTest : public DiskBaseTest {
public:
    using DiskBaseTest::DiskBaseTest;
    ~DiskDPSTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The self-test kind: 1 quick, 2 comprehensive, 3 selective, 5 timer.
    void SetTestType(uint8_t t) { type_ = t; }
    // Minutes allowed for a drive's polling minutes (0: 1, and the page is
    // unusable; 1-4: 5; more: half as many again).
    static uint32_t PollLimit(uint8_t minutes, bool* unusable);
    // 0 Comprehensive, 1 Quick, 2 Selective, 3 Timer Test.
    const ZVXItemText* Item(int i) const { return items_[i]; }
    const ZVXSpinButton* TestSizeControl() const { return testSize_; }
    const ZVXCheckBox* TenGControl() const { return tenG_; }
    const ZVXCheckBox* EnableControl() const { return enable_; }

private:
    void RunSelfTest();
    // Waits n seconds in 2-second sleeps; true when termination was asked.
    bool Wait(uint32_t seconds);

    ZVXTestParametersRecord* block_ = nullptr;
    ZVXComboBox* combo_ = nullptr;
    ZVXItemText* items_[4] = {};
    ZVXSpinButton* testSize_ = nullptr;
    ZVXCheckBox* tenG_ = nullptr;
    ZVXCheckBox* twentyG_ = nullptr;
    ZVXCheckBox* enable_ = nullptr;
    ZVXEditText* span_ = nullptr;
    uint8_t type_ = 1;
};
