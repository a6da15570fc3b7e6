/*
 * Upgrades a tape drive's firmware once the operator has agreed and the drive has shown that it
 * holds no tape. Execute leads the dialogue, leaves the transfer to the inherited Download and,
 * when that succeeds, waits out the restart; SendChunk and UnitModel fill in the tape-specific
 * steps of the base class. Whichever way it goes, one report at the end carries the result, the
 * code and the sense data.
 */
#include "scsi_tape_upgrade.h"

#include <cstdio>
#include <utility>

#include "platform/clock.h"

using namespace scsimod;

TapeFirmwareUpgrade::TapeFirmwareUpgrade(uint32_t nameId, uint32_t keywordId, int32_t testId, TapeDevice* device)
    : FirmwareUpgradeTest(nameId, keywordId, testId, device), tape_(device) {}

std::string TapeFirmwareUpgrade::UnitModel() { return tape_->Drive() ? tape_->Drive()->GetModelString() : ""; }

int TapeFirmwareUpgrade::SendChunk(const FirmwareChunk& chunk, const uint8_t* data, SENSE_AREA* sense) {
    // The status is taken before the pause and the detail lines, so the caller gets the result of
    // WRITE BUFFER itself.
    const int status = tape_->WriteBuffer(const_cast<uint8_t*>(data), chunk.length, chunk.mode, chunk.offset, 0, sense);
    Sleep(kChunkPauseMs);
    char line[64];
    const std::pair<const char*, unsigned> lines[] = {
        {"Status: 0x%04X", static_cast<unsigned>(status)}, {"Mode: %d", chunk.mode},
        {"ChunkSize: %d", chunk.length}, {"Offset: %d", chunk.offset}};
    for (const auto& [format, value] : lines) {
        std::snprintf(line, sizeof line, format, value);
        PostStatusTty(line, kDetailMask);
    }
    return status;
}

bool TapeFirmwareUpgrade::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kTapeUpgradeNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    // Stays -1 unless a branch below replaces it, so a declined prompt is reported as aborted.
    int result = -1;
    if (PromptYesNoId(kConfirmText, true) == kAnswerYes) {
        PostProgress(10, kEveryLevel);
        PostStatusLineId(kWaitingText, kEveryLevel, true);
        tape_->WaitUntilReady(2000, 500, &sense);
        // Only a drive without a tape takes new firmware.
        if (!NoMedium(sense) || tape_->Drive()->TestUnitReady(nullptr) == ZVX_SCSI_DONE) {
            code = kCodeNotReady;
            result = 0;
        } else {
            PromptOkId(kPowerText);
            result = Download(&sense, &code);
            if (result == 1) {
                PostProgress(99, kEveryLevel);
                PostStatusLineId(kWaitingText, kEveryLevel, true);
                Sleep(120000);
                const uint64_t deadline = plat::tick_count64() + 120000;
                while (plat::tick_count64() < deadline) {
                    // Fresh sense for each round: an earlier answer cannot satisfy NoMedium, and
                    // the outer sense is kept as it was for the report.
                    SENSE_AREA s{};
                    if (tape_->WaitUntilReady(6000, 2000, &s) == ZVX_SCSI_DONE || NoMedium(s)) break;
                }
                PromptOkId(kDoneText);
            }
        }
    }
    ReportBlockResult(result, tape_->GetErrorFamily(), kTapeUpgradeNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
