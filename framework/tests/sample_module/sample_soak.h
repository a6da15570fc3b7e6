// The soak test: works in half-second steps until it is asked to stop,
// then aborts.
#pragma once
#include "sample_test_base.h"

class SoakTest : public SampleTest {
public:
    using SampleTest::SampleTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
