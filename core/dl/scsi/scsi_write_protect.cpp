/*
 * Checks that a drive reports write-protected media as such. CreateTestRecord makes the retries
 * control that Execute reads, so it has to run first. Execute checks the medium, has the operator
 * insert protected media, polls the drive, and asks for the original medium back before it
 * reports.
 */
#include "scsi_write_protect.h"

#include <algorithm>

#include "zvx_eng.h"

using namespace scsimod;

namespace {

enum : uint32_t {
    kInsertProtectedText = 8221,
    kReinsertText = 8222,
};

}  // namespace

WriteProtectTest::~WriteProtectTest() {
    delete parameters_;
    delete retries_;
}

bool WriteProtectTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    retries_ = new ZVXSpinButton(lib, kRetriesKey);
    const std::vector<Param> entries = Param::Framed(kHidden, kNotEndUsers, {
        Param::Spin(retries_, kRetriesTitle, 0, 5, 1, 1, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    // Registration stands first in the expression so that it still runs when writing the parameter
    // block failed.
    return RegisterStorageRecord(parameters_, {.interactive = true}) && ok;
}

bool WriteProtectTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kWriteProtectTestNumber);
    uint16_t code = kCodeWriteProtectFailure;
    SENSE_AREA sense{};
    const int retries = std::clamp(retries_->GetValue(), 0, 5);
    int result = CheckMediumIfAsked(&code) ? 1 : 0;
    if (result == 1) {
        PromptOkId(kInsertProtectedText);
        bool seen = false;
        // The first attempt is not a retry, so retries = 1 gives k = 0 and k = 1, two attempts at
        // most.
        for (int k = 0; k <= retries && !seen; ++k) {
            ReportProgress(k, 0, retries + 1);
            bool protect = false;
            // A completed command that reports no protection counts as a miss and is tried again,
            // just like a failed command.
            seen = d->IsWriteProtected(&protect, &sense) == ZVX_SCSI_DONE && protect;
        }
        // The operator's own medium goes back whatever the drive said.
        PromptOkId(kReinsertText);
        result = seen ? 1 : 0;
        if (seen) code = 0;
    }
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kWriteProtectTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
