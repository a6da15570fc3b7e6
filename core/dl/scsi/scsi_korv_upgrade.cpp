/*
 * Asks the operator to confirm, downloads the firmware through the base class and reports the
 * outcome, supplying its own model name and chunk sender.
 */
#include "scsi_korv_upgrade.h"

using namespace scsimod;

KORVFirmwareUpgrade::KORVFirmwareUpgrade(uint32_t nameId, uint32_t keywordId, int32_t testId, KORVDevice* device)
    : FirmwareUpgradeTest(nameId, keywordId, testId, device), korv_(device) {}

std::string KORVFirmwareUpgrade::UnitModel() {
    return korv_->Controller() ? korv_->Controller()->GetModelString() : "";
}

// The buffer holds header and data together, and its size must fit an unsigned short. The pause
// follows a failed write too.
int KORVFirmwareUpgrade::SendChunk(const FirmwareChunk& chunk, const uint8_t* data, SENSE_AREA* sense) {
    std::vector<uint8_t> b = KORVChunkBuffer(chunk.mode, data, chunk.length);
    const int status = korv_->WriteBuffer(b.data(), static_cast<unsigned short>(b.size()), sense);
    Sleep(kChunkPauseMs);
    return status;
}

bool KORVFirmwareUpgrade::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kKORVUpgradeNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    // Stays -1 and is reported as such when the operator does not answer Yes.
    int result = -1;
    if (PromptYesNoId(kConfirmText, true) == kAnswerYes) {
        PostProgress(10, kEveryLevel);
        PromptOkId(kPowerText);
        result = Download(&sense, &code);
        if (result == 1) PromptOkId(kDoneText);
    }
    ReportBlockResult(result, korv_->GetErrorFamily(), kKORVUpgradeNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
