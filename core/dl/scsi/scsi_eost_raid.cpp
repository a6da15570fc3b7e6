/*
 * Replaces the parent's record creation without calling it, so the parent's parameters_ stays null
 * and each destructor deletes its own block.
 */
#include "scsi_eost_raid.h"

using namespace scsimod;

EOSTRAIDTest::~EOSTRAIDTest() { delete own_parameters_; }

bool EOSTRAIDTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    own_parameters_ = new ZVXTestParametersRecord(GetLibrary());
    const bool ok = WriteParameterBlock(*own_parameters_, Param::Framed(0, 0, {}));
    return RegisterStorageRecord(own_parameters_, {.media = false, .multiTaskMask = kStorageCategory}) && ok;
}
