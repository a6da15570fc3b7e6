/*
 * Sends the drive a blank command and reports whether it completed, under the test number of Test
 * Unit Ready. Execute refreshes the medium, checks its type if that option is on, and issues the
 * command only if the check did not fail. The report and the optional removal of the medium follow
 * in every case.
 */
#include "scsi_blank_media.h"

#include "scsi_recorder_device.h"

using namespace scsimod;

namespace {
// Its own key: the seconds control of Test Unit Ready is another.
constexpr uint32_t kBlankSecondsKey = 7679;
}  // namespace

BlankMedia::~BlankMedia() = default;

bool BlankMedia::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(lib);
    seconds_ = std::make_unique<ZVXSpinButton>(lib, kBlankSecondsKey);
    const std::vector<Param> entries = Param::Framed(0, kRecorderControlMask, {
        Param::Spin(seconds_, kSecondsTitle, 1, 120, 10, 10, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_.get(), {.userLevels = kRecorderLevels, .interactive = true}) && ok;
}

bool BlankMedia::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kTestUnitReadyNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    RefreshMedia(6000);
    int status = 1;
    // Blanking erases a disc, so the type check has to come first: a medium of the wrong type
    // never gets the command.
    if (IsVerifyMediaChecked() && !VerifyMediaType(5000)) {
        status = 0;
        code = kCodeWrongMedia;
    }
    if (status == 1) {
        PostStatusLineId(kQueryingDriveText, kEveryLevel, false);
        if (d->Blank(0, 0, &sense) != ZVX_SCSI_DONE) {
            // A command turned down by the write gate ends as -1, which keeps it apart from a
            // drive that failed.
            status = RefusedByWriteGate(sense) ? -1 : 0;
            code = kCodeNotReady;
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kTestUnitReadyNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return base;
}
