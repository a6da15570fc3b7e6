/*
 * Runs the operator-assisted checks of removable media: that no medium is present, that a removal
 * is noticed, that a protected medium is recognised, and a plain prompt to take the medium out.
 * The drive's status and sense values decide the first two, its write-protect answer the third,
 * while the prompt reports success regardless. Execute calls the base first, then sets the test
 * number, does its work, reports and frees the message area. The pass or fail goes out through the
 * report; Execute itself returns true either way.
 */
#include "scsi_removable_media.h"

#include <algorithm>

#include "zvx_eng.h"

using namespace scsimod;

namespace {

constexpr uint32_t kMediaRefreshMs = 6000;
constexpr uint32_t kVerifyMediaMs = 5000;
constexpr uint16_t kOpticalFamily = 66;
// Additional sense code 04h with qualifier 01h: the unit is in the process of becoming ready. The
// code sits in the high byte, the qualifier in the low one.
constexpr uint16_t kBecomingReady = 0x0401;

enum : uint32_t {
    kRemoveAndOkText = 2010,
    kRetriesTitle = 2208,
    kRecoveryTitle = 2256,
    kRetriesKey = 7589,
    kRecoveryKey = 7593,
    kRemoveSettleText = 8220,
    kInsertProtectedText = 8221,
    kReinsertText = 8222,
};

// The medium step of the manual insert and write-protect tests: 1, or 0
// with code 15 when the type check was asked for and failed.
int media_step(MediaBaseTest& t, uint16_t* code) {
    t.RefreshMedia(kMediaRefreshMs);
    if (!t.IsVerifyMediaChecked()) return 1;
    if (t.VerifyMediaType(kVerifyMediaMs)) return 1;
    *code = kCodeWrongMedia;
    return 0;
}

}  // namespace

// --- Check No Media Is Present -----------------------------------------------------

CheckForMediaTest::~CheckForMediaTest() { delete parameters_; }

bool CheckForMediaTest::IsNoMediumSense(uint16_t value) {
    // 3Ah is the SCSI code for "medium not present". Zero is accepted too, so the value proves
    // nothing by itself: callers first make sure that the wait for readiness failed.
    return value == 0x0000 || value == 0x3A00 || value == 0x3A01 || value == 0xAA00;
}

bool CheckForMediaTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kHidden, kHidden, {}));
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers), .media = false}) && ok;
}

// Waits in steps of 2000 and moves the progress after each: (8, 70, 2) reports 70, 72 and so on up
// to 84. An interruption ends the waiting early but is not passed back, so the caller carries on
// with its next step.
void CheckForMediaTest::Sleeps(int count, uint32_t first, uint32_t step) {
    for (int i = 0; i < count; ++i) {
        if (Sleep(2000) || CheckTerminate()) return;
        ReportProgress(first + step * static_cast<uint32_t>(i), 0, 100);
    }
}

// Answers 1 for an empty drive and 0 for one with a medium. The load may pull in a disc lying in
// an open tray, so readiness is judged only after it.
int CheckForMediaTest::CheckOptical(SENSE_AREA* sense) {
    StorageDevice* d = GetStorageDevice();
    Sleeps(8, 0, 2);
    ReportProgress(40, 0, 100);
    ReportProgress(60, 0, 100);
    d->LoadMedia(sense);
    ReportProgress(70, 0, 100);
    int ready = d->WaitUntilReady(3000, 1000, sense);
    Sleep(4000);
    if (ready == ZVX_SCSI_DONE) return 0;
    if (IsNoMediumSense(SenseValue(*sense))) return 1;
    // A drive still becoming ready gets a second, longer chance before the verdict. Other failures
    // that do not say "no medium" count as a medium being present.
    if (SenseValue(*sense) != kBecomingReady) return 0;
    Sleeps(8, 70, 2);
    ready = d->WaitUntilReady(3000, 1000, sense);
    Sleeps(3, 86, 2);
    return ready != ZVX_SCSI_DONE && IsNoMediumSense(SenseValue(*sense)) ? 1 : 0;
}

bool CheckForMediaTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kCheckForMediaTestNumber);
    RefreshMedia(kMediaRefreshMs);
    SENSE_AREA sense{};
    int result;
    if (family == kOpticalFamily) {
        result = CheckOptical(&sense);
    } else {
        ReportProgress(50, 0, 100);
        const int ready = d->WaitUntilReady(4000, 1000, &sense);
        // Success is reversed here: a drive that becomes ready fails the test, and so does one
        // that fails with a sense value outside the accepted set.
        result = ready != ZVX_SCSI_DONE && IsNoMediumSense(SenseValue(sense)) ? 1 : 0;
    }
    const uint16_t code = result == 1 ? 0 : kCodeMediaPresent;
    ReportBlockResult(result, family, kCheckForMediaTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}

// --- Manual Insert Test --------------------------------------------------------------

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
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers), .interactive = true}) && ok;
}

// One round of asking for the removal and watching for it. The first wait only lets the drive
// settle, and its status is ignored.
int ManualInsertTest::RemovalCheck(SENSE_AREA* sense, uint16_t* code) {
    StorageDevice* d = GetStorageDevice();
    d->WaitUntilReady(500, 100, sense);
    PromptOk(TitledText(kRemoveSettleText).c_str());
    Sleep(2000);
    // The clamp repeats the limits of the control, so the wait stays between 5000 and 30000 ms;
    // the default of 10 gives 10000.
    const uint32_t recovery = static_cast<uint32_t>(std::clamp(recovery_->GetValue(), 5, 30)) * 1000;
    *sense = SENSE_AREA{};
    // The sense area was cleared just before, so a "no medium" left by the first wait cannot pass
    // for a removal seen now.
    d->WaitUntilReady(recovery, 1000, sense);
    const uint16_t seen = SenseValue(*sense);
    // Stricter than IsNoMediumSense: zero does not count, because a cleared area can also belong
    // to a drive that came ready with its medium still inside.
    if (seen == 0x3A00 || seen == 0xAA00) return 1;
    *code = kCodeMediaRemovalNotSeen;
    return 0;
}

bool ManualInsertTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    const uint16_t family = GetStorageDevice()->GetErrorFamily();
    SetTestNumber(kManualInsertTestNumber);
    uint16_t code = 0;
    SENSE_AREA sense{};
    // The first check is not a retry, so the default setting of 1 allows two rounds, each with its
    // own prompt.
    const int tries = std::clamp(retries_->GetValue(), 0, 5) + 1;
    int result = media_step(*this, &code);
    if (result == 1) {
        for (int k = 1; k <= tries; ++k) {
            ReportProgress(k, 0, tries);
            result = RemovalCheck(&sense, &code);
            if (result == 1) break;
            if (CheckTerminate()) {
                // A stop by the user is reported as -1, apart from the 0 of a removal that was not
                // seen.
                result = -1;
                break;
            }
        }
    }
    // An earlier failed round leaves its code behind, which must not accompany a later success.
    if (result == 1) code = 0;
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kManualInsertTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}

// --- Remove Media Prompt ----------------------------------------------------------------

RemoveMediaPrompt::~RemoveMediaPrompt() { delete parameters_; }

bool RemoveMediaPrompt::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kHidden, kHidden, {}));
    return RegisterStorageRecord(parameters_, {.userLevels = static_cast<uint32_t>(kNotEndUsers)}) && ok;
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

// --- Write Protect Test -------------------------------------------------------------------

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
    return RegisterStorageRecord(parameters_, {.interactive = true}) && ok;
}

bool WriteProtectTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kWriteProtectTestNumber);
    // Starts as the failure code and is cleared only when protection is seen; media_step replaces
    // it when the medium is of the wrong type.
    uint16_t code = kCodeWriteProtectFailure;
    SENSE_AREA sense{};
    const int retries = std::clamp(retries_->GetValue(), 0, 5);
    int result = media_step(*this, &code);
    if (result == 1) {
        PromptOkId(kInsertProtectedText);
        bool seen = false;
        for (int k = 0; k <= retries && !seen; ++k) {
            ReportProgress(k, 0, retries + 1);
            // Reset on every pass, so only an answer from this query can count. The command must
            // complete and the flag must be set; with 1 retry the drive is asked at most twice.
            bool protect = false;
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
