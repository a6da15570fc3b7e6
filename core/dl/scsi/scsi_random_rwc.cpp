/*
 * Takes the pattern byte from its control and hands ReadWriteCompare to the shared random run.
 * CreateTestRecord must precede validation and Execute, which read the controls it creates.
 */
#include "scsi_random_rwc.h"

using namespace scsimod;

RandomRWCTest::~RandomRWCTest() {
    delete parameters_;
    range_.Delete();
    delete pattern_;
}

bool RandomRWCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    pattern_ = new ZVXSpinButton(GetLibrary(), kPatternKey);
    // The -1 makes the quick block count equal to the long one.
    const bool ok = WriteRandomBlock(
        *this, parameters_, range_, -1,
        {Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16, kNotEndUserOnly)});
    return RegisterStorageRecord(parameters_, {.userLevels = kAdvancedAndFactory}) && ok;
}

bool RandomRWCTest::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    DiagnosticTest::ValidateTestParameters(request, reply);
    return ValidRange(range_);
}

bool RandomRWCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    SetPattern(static_cast<uint8_t>(pattern_->GetValue()));
    // With the gate on, PrepareMedia must return 1 before the kernel touches a block.
    RunRandom(*this, range_, kRandomRwcTestNumber, true,
              [this](SENSE_AREA* s, uint16_t* c, int64_t* b) { return ReadWriteCompare(s, c, b); });
    return base;
}
