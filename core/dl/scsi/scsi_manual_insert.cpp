/*
 * Asks the operator to take the medium out and passes once the drive reports that none is present.
 * CreateTestRecord builds the two controls that Execute and RemovalCheck read, so it has to run
 * first. Execute checks the medium, repeats RemovalCheck until one attempt succeeds or the tries
 * run out, and reports the result with the last sense data.
 */
#include "scsi_manual_insert.h"

#include <algorithm>

#include "zvx_eng.h"

using namespace scsimod;

namespace {

enum : uint32_t { kRemoveSettleText = 8220 };

}  // namespace

ManualInsertTest::~ManualInsertTest() {
    delete parameters_;
    delete recovery_;
    delete retries_;
}

bool ManualInsertTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    recovery_ = new ZVXSpinButton(lib, kRecoveryKey);
    retries_ = new ZVXSpinButton(lib, kRetriesKey);
    const std::vector<Param> entries = Param::Framed(kHidden, kNotEndUsers, {
        Param::Spin(recovery_, kRecoveryTitle, 5, 30, 10, 10, 10, kEveryLevel),
        Param::Spin(retries_, kRetriesTitle, 0, 5, 1, 1, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    // Registration stands left of ok so that it still happens when an entry could not be written.
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels, .interactive = true}) && ok;
}

int ManualInsertTest::RemovalCheck(SENSE_AREA* sense, uint16_t* code) {
    StorageDevice* d = GetStorageDevice();
    d->WaitUntilReady(500, 100, sense);
    PromptOk(TitledText(kRemoveSettleText).c_str());
    Sleep(2000);
    const uint32_t recovery = static_cast<uint32_t>(std::clamp(recovery_->GetValue(), 5, 30)) * 1000;
    *sense = SENSE_AREA{};
    // The sense was cleared just above, so NoMedium judges this wait and not the one before the
    // prompt.
    d->WaitUntilReady(recovery, 1000, sense);
    if (NoMedium(*sense)) return 1;
    *code = kCodeMediaRemovalNotSeen;
    return 0;
}

bool ManualInsertTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    const uint16_t family = GetStorageDevice()->GetErrorFamily();
    SetTestNumber(kManualInsertTestNumber);
    uint16_t code = 0;
    SENSE_AREA sense{};
    // The control counts repeats: 0 still gives one attempt, 5 gives six.
    const int tries = std::clamp(retries_->GetValue(), 0, 5) + 1;
    int result = CheckMediumIfAsked(&code) ? 1 : 0;
    if (result == 1) {
        for (int k = 1; k <= tries; ++k) {
            ReportProgress(k, 0, tries);
            result = RemovalCheck(&sense, &code);
            if (result == 1) break;
            if (CheckTerminate()) {
                result = -1;
                break;
            }
        }
    }
    // A failed attempt leaves its code behind, so a later success has to clear it.
    if (result == 1) code = 0;
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kManualInsertTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
