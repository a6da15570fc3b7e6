// The sample module's tests, one class each.
#pragma once
#include "dl_framework.h"

// Reports progress over 200 steps and passes; unless the main INI file's
// [Sample Behaviour] "<device keyword>.<test keyword>" names another ending:
// "fail" reports an error and ends, "prompt" asks a Yes/No question and
// passes only on Yes, "hang" neither beats nor answers a stop request until
// its thread object is told to end, "silent" ends without an outcome,
// "powercycle" asks for a power cycle with the count of factory.ini
// [Power Cycle] NumberOfPowerCyclesLeft and, when one was left, asks the
// front end to end (the power goes after it), then passes.
class QuickCheckTest : public DiagnosticTest {
public:
    using DiagnosticTest::DiagnosticTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

// Works in half-second steps until it is asked to stop, then aborts.
class SoakTest : public DiagnosticTest {
public:
    using DiagnosticTest::DiagnosticTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

// Has a repeat count in the parameter area, checked on validation, and an
// estimate of its own.
class EstimateTest : public DiagnosticTest {
public:
    static constexpr int32_t kEstimate = 90;
    static constexpr int32_t kMinRepeats = 1;
    static constexpr int32_t kMaxRepeats = 50;

    using DiagnosticTest::DiagnosticTest;
    bool CreateTestRecord() override;
    bool ValidateTestParameters(DLRequest* request, DLReply* reply) override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t GetTestTime() override { return kEstimate; }

private:
    int32_t repeatsOffset_ = -1;
};
