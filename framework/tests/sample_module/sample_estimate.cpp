/*
 * Runs a progress loop whose length is a repeat count kept in the library's parameter area.
 * CreateTestRecord writes the spin button there and keeps its offset; validation and Execute read
 * the value through that offset, so it must come first.
 */
#include "sample_estimate.h"

#include "sample_ids.h"

bool EstimateTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    // Read before the block opens, since Register takes this offset; repeatsOffset_ is read after,
    // for the spin button's record.
    const uint32_t block = library->GetParameterWriteOffset();
    if (!library->BeginTestParameters(GetTestId())) return false;
    repeatsOffset_ = static_cast<int32_t>(library->GetParameterWriteOffset());
    const bool written = library->AddSpinButtonRecord(IDS_REPEAT_COUNT, 0, kMinRepeats, kMaxRepeats, 5, 20, 10,
                                                      "Repeats", kDLAllLevels);
    // Closed before the result is looked at, so a failed write doesn't leave the block open.
    library->EndTestParameters();
    if (!written) return false;
    return Register(static_cast<int32_t>(block));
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
