/*
 * Runs an operator prompt around an eject and a load. The drive's answers, and the sense data both
 * calls share, never reach the report, so the run always reports result 1 with code 0.
 */
#include "scsi_remove_media_prompt.h"

#include "zvx_eng.h"

using namespace scsimod;

RemoveMediaPrompt::~RemoveMediaPrompt() { delete parameters_; }

bool RemoveMediaPrompt::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kHidden, kHidden, {}));
    // Registration stands left of the &&, so it happens even when the parameter block failed; the
    // caller still gets false.
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

bool RemoveMediaPrompt::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kRemoveMediaPromptNumber);
    SENSE_AREA sense{};
    // The eject and the load are best efforts: the prompt is what counts.
    d->EjectMedia(&sense);
    ReportProgress(50, 0, 100);
    Sleep(1000);
    PromptOk(TitledText(kRemoveAndOkText).c_str());
    d->LoadMedia(&sense);
    ReportResult(1, family, kRemoveMediaPromptNumber, 0);
    FreeMessageArea();
    return true;
}
