/*
 * Waits for a SCSI unit to become ready within a time the user sets. CreateTestRecord makes the
 * seconds control that Execute reads, so it has to run first. Execute prepares the medium, polls
 * the drive if that succeeded, and then releases the medium and reports one result, whichever way
 * the earlier steps went.
 */
#include "scsi_unit_ready.h"

#include <algorithm>

using namespace scsimod;

TestUnitRdy::~TestUnitRdy() {
    delete parameters_;
    delete seconds_;
}

bool TestUnitRdy::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    seconds_ = new ZVXSpinButton(lib, kSecondsKey);
    const std::vector<Param> entries = Param::Framed(0, kNotEndUsers, {
        Param::Spin(seconds_, kSecondsTitle, 1, 120, 10, 10, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    StorageDevice* d = GetStorageDevice();
    return RegisterStorageRecord(parameters_, {.interactive = d->KeywordHas("LS120")}) && ok;
}

bool TestUnitRdy::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kTestUnitReadyNumber);
    // The control holds seconds and the wait is in milliseconds, so 10 becomes 10000. A negative
    // value counts as 0 instead of wrapping to a huge unsigned number.
    const uint32_t wait = static_cast<uint32_t>(std::max(seconds_->GetValue(), 0)) * 1000;
    SENSE_AREA sense{};
    uint16_t code = 0;
    RefreshMedia(6000);
    int result = PrepareMedia(15000, &code);
    if (result == 1) {
        PostStatusLineId(kQueryingDriveText, kEveryLevel, false);
        PostProgress(50, kEveryLevel);
        if (d->WaitUntilReady(wait, 1000, &sense) != ZVX_SCSI_DONE) {
            result = 0;
            code = kCodeNotReady;
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kTestUnitReadyNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    (void)base;
    return true;
}
