// The quick check: progress over 200 steps, then the ending its setting
// asks (sample_test_base.h): "fail" reports an error, "prompt" asks a Yes/No
// question and passes only on Yes, "hang" neither beats nor answers a stop
// request until its thread object is told to end, "silent" ends without an
// outcome, "powercycle" asks for a power cycle with the count of
// factory.ini [Power Cycle] NumberOfPowerCyclesLeft and, when one was left,
// asks the front end to end (the power goes after it), then passes.
#pragma once
#include "sample_test_base.h"

class QuickCheckTest : public SampleTest {
public:
    using SampleTest::SampleTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
