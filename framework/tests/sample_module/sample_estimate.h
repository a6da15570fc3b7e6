// The estimate test: a repeat count in the parameter area, checked on
// validation, and an estimate of its own.
#pragma once
#include "sample_test_base.h"

class EstimateTest : public SampleTest {
public:
    static constexpr int32_t kEstimate = 90;
    static constexpr int32_t kMinRepeats = 1;
    static constexpr int32_t kMaxRepeats = 50;

    using SampleTest::SampleTest;
    bool CreateTestRecord() override;
    bool ValidateTestParameters(DLRequest* request, DLReply* reply) override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t GetTestTime() override { return kEstimate; }

private:
    int32_t repeatsOffset_ = -1;
};
