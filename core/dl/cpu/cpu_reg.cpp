/*
 * Passes when the device's processor is active, without examining a register. ProcessorRecognized
 * posts its own headline and error, so a caller adds only the success message and frees the
 * message area on both outcomes.
 */
#include "cpu_reg.h"

#include "cpu_ids.h"

bool c_RegTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = EmptyParameters(parameters_);
    Register({.remote = true, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool c_RegTest::ProcessorRecognized(uint32_t headlineId) {
    const uint8_t count = static_cast<uint8_t>(State().SystemInfo().ProcessorCount & 0xFF);
    if (count <= 1) return true;
    // A local family is enough, as only the mask is wanted; the shared ones need not be taken.
    FamilyState where;
    ResolveProcessor(where, count, *GetDevice());
    if (State().ProcessorIsActive(where.mask)) return true;
    PostHeadlineId(headlineId);
    PostErrorWithLines(kCpuFamily, kKeyRegTest, kErrNotRecognized, {});
    return false;
}

bool c_RegTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const bool passed = ProcessorRecognized(IDS_REGISTER_TEST_ERROR);
    if (passed) PostCompleted();
    FreeMessageArea();
    return passed;
}
