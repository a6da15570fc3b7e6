#include "sample_tests.h"

#include "sample_ids.h"

namespace {

constexpr uint32_t kMiscellaneousCategory = 1u << 13;
constexpr int32_t kQuickSteps = 200;
constexpr uint32_t kSoakStepMs = 500;

bool register_test(DiagnosticTest& test, uint8_t quick, uint8_t longTest, uint32_t parameterOffset) {
    TestItemRecord record;
    test.FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kMiscellaneousCategory;
    record.QuickTest = quick;
    record.LongTest = longTest;
    record.RunRemotely = 1;
    record.TestParameterOffset = parameterOffset;
    const int32_t index = AddTestItemEx(sizeof record, record);
    test.SetRecordIndex(index);
    return index >= 0;
}

}  // namespace

bool QuickCheckTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return register_test(*this, 1, 1, 0);
}

bool QuickCheckTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    for (int32_t step = 0; step <= kQuickSteps; ++step) ReportProgress(step, 0, kQuickSteps);
    PostTestPassed();
    FreeMessageArea();
    return true;
}

bool SoakTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return register_test(*this, 0, 1, 0);
}

bool SoakTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    while (!Sleep(kSoakStepMs)) {
    }
    PostTestAborted();
    FreeMessageArea();
    return true;
}

bool EstimateTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    const uint32_t block = library->GetParameterWriteOffset();
    if (!library->BeginTestParameters(GetTestId())) return false;
    repeatsOffset_ = static_cast<int32_t>(library->GetParameterWriteOffset());
    const bool written = library->AddSpinButtonRecord(IDS_REPEAT_COUNT, 0, kMinRepeats, kMaxRepeats, 5, 20, 10,
                                                      "Repeats", kDLAllLevels);
    library->EndTestParameters();
    if (!written) return false;
    return register_test(*this, 1, 1, block);
}

bool EstimateTest::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    DiagnosticTest::ValidateTestParameters(request, reply);
    const int32_t repeats = GetLibrary()->ReadSpinButtonValue(repeatsOffset_);
    return repeats >= kMinRepeats && repeats <= kMaxRepeats;
}

bool EstimateTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const int32_t repeats = GetLibrary()->ReadSpinButtonValue(repeatsOffset_);
    for (int32_t i = 0; i < repeats && !CheckTerminate(); ++i) ReportProgress(i, 0, repeats);
    PostTestPassed();
    FreeMessageArea();
    return true;
}
