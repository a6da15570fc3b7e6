/*
 * Waits the set time, optionally verifies the media type, then lets the device run its whole
 * operator dialogue through TestSlotReady and reports one result. The test lends the device a stop
 * check for the length of that call.
 */
#include "scsi_slot_ready.h"

#include <algorithm>

#include "scsi_array_device.h"

using namespace scsimod;

namespace {

constexpr int kUnattendedAsks = 3;
constexpr uint32_t kMediaCheckMs = 5000;

}  // namespace

TestSlotRdy::~TestSlotRdy() {
    delete parameters_;
    delete seconds_;
}

bool TestSlotRdy::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    seconds_ = new ZVXSpinButton(lib, kSecondsKey);
    const std::vector<Param> entries = Param::Framed(0, kNotEndUsers, {
        Param::Spin(seconds_, kSecondsTitle, 1, 120, 10, 10, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

bool TestSlotRdy::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // The cast is unchecked, so this test may be attached to a CissPhysicalDevice only.
    auto* d = static_cast<CissPhysicalDevice*>(GetStorageDevice());
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kTestUnitReadyNumber);
    // Seconds become milliseconds, so 10 gives 10000. A missing control counts as 10 and a
    // negative value as 0. The same figure is slept here and handed to TestSlotReady, whose block
    // check pauses for it again after a drive is inserted.
    const uint32_t wait = static_cast<uint32_t>(std::max(seconds_ ? seconds_->GetValue() : 10, 0)) * 1000;
    SENSE_AREA sense{};
    uint16_t code = 0;
    int result = 1;
    Sleep(wait);
    d->SetMediaGeometry(0, 0);
    if (IsVerifyMediaChecked()) {
        result = VerifyMediaType(kMediaCheckMs) ? 1 : 0;
        if (!result) code = kCodeWrongMedia;
    }
    if (result == 1) {
        PostStatusLineId(kQueryingDriveText, kEveryLevel, false);
        PostProgress(50, kEveryLevel);
        AcquireTestWindow();
        // A stop request ends the prompts at once; an unattended run gives
        // up after a few asks (and at once at the key window) instead of
        // waiting for an operator who is not there.
        d->SetStopCheck([this](int asked) {
            return CheckTerminate() != 0 || (!IsInteractive() && asked >= kUnattendedAsks);
        });
        if (d->TestSlotReady(wait, &sense, window) != 1) {
            result = 0;
            code = kCodeNotReady;
        }
        // The check captures this test, so it is taken back before the test can go away and leave
        // the device holding a dead pointer.
        d->SetStopCheck(nullptr);
        ReleaseTestWindow();
    }
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kTestUnitReadyNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return result > 0;
}
