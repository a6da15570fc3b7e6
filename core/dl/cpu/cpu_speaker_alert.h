// The speaker's operator alert test: two tones in turn, a number of times.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_test_base.h"
#include "dl_params_classes.h"

class c_SpkrAlertTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> tone1_, tone2_, duration1_, duration2_, loops_;
};
