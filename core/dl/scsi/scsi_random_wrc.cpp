/*
 * Sets a fixed or random pattern from two controls and runs WriteReadCompare on randomly chosen
 * blocks. CreateTestRecord makes the media stamp and the controls, so it must run before Execute
 * reads them.
 */
#include "scsi_random_wrc.h"

using namespace scsimod;

RandomWRCTest::~RandomWRCTest() {
    delete parameters_;
    range_.Delete();
    delete pattern_;
    delete random_pattern_;
}

bool RandomWRCTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    MakeMediaStamp();
    pattern_ = new ZVXSpinButton(GetLibrary(), kPatternKey);
    random_pattern_ = new ZVXCheckBox(GetLibrary(), kRandomPatternKey);
    // The quick count is 10 blocks; the long one is the tenth of the range that WriteRandomBlock
    // works out.
    const bool ok = WriteRandomBlock(*this, parameters_, range_, 10,
                                     {Param::Spin(pattern_, kPatternTitle, 0, 255, kDefaultPattern, kDefaultPattern, 16,
                                                  kNotEndUsers),
                                      Param::Check(random_pattern_, kRandomPatternTitle, 0, 0, kNotEndUsers)});
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

bool RandomWRCTest::ValidateTestParameters(DLRequest* request, DLReply* reply) {
    DiagnosticTest::ValidateTestParameters(request, reply);
    return ValidRange(range_);
}

bool RandomWRCTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    // Both settings must be in place before RunRandom, because the kernel's signature has no room
    // for a pattern.
    SetPattern(static_cast<uint8_t>(pattern_->GetValue()));
    SetRandomPattern(random_pattern_->IsChecked() != 0);
    RunRandom(*this, range_, kRandomWrcTestNumber, true,
              [this](SENSE_AREA* s, uint16_t* c, int64_t* b) { return WriteReadCompare(s, c, b); });
    return base;
}
