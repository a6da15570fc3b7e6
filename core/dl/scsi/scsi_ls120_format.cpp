/*
 * Formats one cylinder or all 80 of a diskette, track by track, and reads back the first block of
 * each track to see that the fill byte arrived. CreateTestRecord builds the controls that Execute
 * reads, so it has to run first. Execute carries one status through its steps: 1 goes on, 0 is a
 * failure with a code, and -1 is a stop by the operator. The closing steps and the report are
 * reached whatever the status.
 */
#include "scsi_ls120_format.h"

#include <algorithm>

#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kCylinders = 80;

enum : uint32_t {
    kCylinderTitle = 8230,
    kAllTracksTitle = 8231,
    kCylinderKey = 8240,
    kAllTracksKey = 8241,
    kFormattingText = 8250,
};

}  // namespace

// The pointers stay null until CreateTestRecord runs, and deleting null does nothing, so a test
// that never got its record can be destroyed too.
FormatTest::~FormatTest() {
    delete parameters_;
    delete cylinder_;
    delete all_tracks_;
}

bool FormatTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    cylinder_ = new ZVXSpinButton(lib, kCylinderKey);
    all_tracks_ = new ZVXCheckBox(lib, kAllTracksKey);
    const std::vector<Param> entries = Param::Framed(kNotEndUsers, kNotEndUsers, {
        Param::Spin(cylinder_, kCylinderTitle, 0, 79, 79, 79, 10, kEveryLevel),
        Param::Check(all_tracks_, kAllTracksTitle, 0, 0, kEveryLevel),
    });
    // The outcome is kept rather than returned at once, so the record is registered even if the
    // block could not be written; both must succeed for true.
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

int FormatTest::CheckTrack(uint32_t cylinder, uint32_t head, SENSE_AREA* sense, uint16_t* code) {
    unsigned char expected[kLs120BlockBytes], buffer[kLs120BlockBytes] = {};
    std::memset(expected, kFormatFill, sizeof expected);
    RetryRecord retry = NewRetryRecord();
    // Two heads of 18 blocks make 36 blocks a cylinder: cylinder 5, head 1 starts at 5 * 36 + 18 =
    // 198, and the last track, cylinder 79, head 1, at 2862.
    const uint32_t lba = cylinder * 2 * kBlocksPerTrack + head * kBlocksPerTrack;
    // The buffer starts as zeros, which differ from the fill byte, so a read that delivers nothing
    // cannot match. A result other than done fails the track even when a retry passed; that merely
    // selects another code.
    if (GetStorageDevice()->ReadBlocksRetry(buffer, lba, 1, 0, sense, &retry) != ZVX_SCSI_DONE) {
        *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
        return 0;
    }
    if (std::memcmp(expected, buffer, sizeof buffer) != 0) {
        *code = kCodeFormatPatternMissing;
        return 0;
    }
    return 1;
}

bool FormatTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kFormatTestNumber);
    uint16_t code = 0;
    SENSE_AREA sense{};
    RefreshMedia(kLs120RefreshMs);
    int status = 1;
    if (IsVerifyMediaChecked() && !VerifyMediaType(kLs120VerifyMediaMs)) {
        status = 0;
        code = kCodeWrongMedia;
    }
    if (status == 1 && !AskToChangeMedium(*this)) status = -1;
    if (status == 1) {
        const bool all = all_tracks_->IsChecked() != 0;
        // With all tracks chosen the walk starts at 0 and the spin button is ignored; otherwise
        // its value is held to 0 to 79.
        uint32_t cylinder = all ? 0 : static_cast<uint32_t>(std::clamp(cylinder_->GetValue(), 0, 79));
        const uint32_t to_do = all ? kCylinders : 1;
        uint32_t head = 0, done = 0;
        while (done < to_do && status == 1) {
            char line[64];
            // The module string is the format and must take the head first, then the cylinder.
            std::snprintf(line, sizeof line, ModuleString(kFormattingText).c_str(), head, cylinder);
            PostStatusLine(line, kEveryLevel, true);
            // Cleared for each track, so the report does not show sense data left from an earlier
            // one.
            sense = SENSE_AREA{};
            if (d->FormatUnit(static_cast<unsigned char>(head), static_cast<unsigned char>(cylinder), 1, 1, 0, 0x24,
                              &sense) == ZVX_SCSI_DONE) {
                status = CheckTrack(cylinder, head, &sense, &code);
            } else if (RefusedByWriteGate(sense)) {
                status = PostWriteRefused();
                break;
            } else {
                code = kCodeFormatError;
                status = 0;
            }
            // Head 0 is followed by head 1 of the same cylinder, and only then does the cylinder
            // advance. Progress therefore counts cylinders: a single one means two format
            // commands, all of them 160.
            if (head == 1) {
                ++cylinder;
                ++done;
                ReportProgress(done, 0, to_do);
                head = 0;
            } else {
                head = 1;
            }
            // Asked only while the status is 1, so a stop request cannot replace a failure already
            // found.
            if (status == 1 && CheckTerminate()) status = -1;
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kFormatTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
