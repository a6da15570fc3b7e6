// The refresh timer test: the refresh toggle of port 61h, read 16,000
// times, must be set on more than 2,000 and fewer than 14,000 reads.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_test_base.h"
#include "dl_params_classes.h"

class c_RefreshTimerTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> seed_;
    std::unique_ptr<ZVXCheckBox> gather_;
};

// Whether the refresh timer device offers the test: where port 61h can be
// read, on every system but the one the product excludes.
bool OffersRefreshTimerTest();
