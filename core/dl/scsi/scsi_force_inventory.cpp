/*
 * Waits for the changer to be ready, has it initialize its element status, and falls back on
 * reading that status where the command is not known. The result, code and sense gathered on the
 * way go into one report at the end.
 */
#include "scsi_force_inventory.h"

using namespace scsimod;

namespace {
enum : uint32_t { kInventoryText = 8133 };
}  // namespace

ForceInventory::ForceInventory(uint32_t nameId, uint32_t keywordId, int32_t testId, MediaChangerDevice* device)
    : StorageTest(nameId, keywordId, testId, device), changer_(device) {}
// The changer is only borrowed, so it is not deleted here.
ForceInventory::~ForceInventory() { delete parameters_; }

bool ForceInventory::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    return RegisterStorageRecord(parameters_, {});
}

bool ForceInventory::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kForceInventoryNumber);
    PostProgress(50, kEveryLevel);
    SENSE_AREA sense{};
    // The code is set ahead of each step, so a failure reports the step it happened in: not ready
    // first, 34 from the command on.
    uint16_t code = kCodeNotReady;
    int result = 0;
    if (changer_->WaitUntilReady(120000, 1000, &sense) == ZVX_SCSI_DONE) {
        PostStatusLineId(kInventoryText, kEveryLevel, false);
        Sleep(1000);
        code = kCodeInitializeElements;
        result = changer_->InitializeElementStatus(&sense) == ZVX_SCSI_DONE ? 1 : 0;
        // The command is optional: a library without it (ILLEGAL REQUEST,
        // invalid operation code) keeps its element status itself, and
        // reading that status is its inventory.
        if (!result && sense.sense_key == 0x05 && sense.asc == 0x20) {
            // Clears the refused command's sense, which would otherwise be reported with the
            // outcome of the read.
            sense = SENSE_AREA{};
            result = changer_->ReadInventory() ? 1 : 0;
        }
    }
    ReportBlockResult(result, changer_->GetErrorFamily(), kForceInventoryNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
