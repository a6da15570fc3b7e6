// The general purpose register test: it checks only that its processor is
// known to the operating system.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_run.h"
#include "dl_params_classes.h"

class c_RegTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    // Steps 2 and 3 shared with the MMX test: false (the error posted) when
    // the device's processor is not active.
    bool ProcessorRecognized(uint32_t headlineId);
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};
