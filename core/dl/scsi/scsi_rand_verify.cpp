/*
 * Runs the unit's VERIFY over randomly chosen blocks: the controls, the range check and the steps
 * around the run come from the shared random helpers, and this test supplies the kernel that calls
 * VerifyBlocks.
 */
#include "scsi_rand_verify.h"

using namespace scsimod;

RandVerifyTest::~RandVerifyTest() {
    delete parameters_;
    range_.Delete();
}

bool RandVerifyTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool ok = WriteRandomBlock(*this, parameters_, range_, 10, {});
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

bool RandVerifyTest::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    DiagnosticTest::ValidateTestParameters(request, reply);
    return ValidRange(range_);
}

bool RandVerifyTest::Execute(plat::Window window, int32_t recordNumber) {
    // The base result is what gets returned; the outcome of the verify leaves through RunRandom's
    // report.
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    // A fixed disk needs no medium gate.
    RunRandom(*this, range_, kRandVerifyTestNumber, GetStorageDevice()->NeedsMedia(),
              [this](SENSE_AREA* s, uint16_t* c, int64_t* b) { return VerifyBlocks(s, c, b); });
    return base;
}
