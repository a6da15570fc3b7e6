/*
 * Ejects the medium, has the operator take it out, closes the drive again and passes when the
 * drive then reports that no medium is there. Execute repeats EjectAndCheck until it passes, a
 * stop is requested or the attempts run out. The sense data and code of the last attempt go into
 * the report.
 */
#include "scsi_auto_insert.h"

#include <algorithm>

#include "zvx_util.h"

using namespace scsimod;

namespace {

enum : uint32_t {
    kEjectingText = 2008,
    kVerifyingRemovalText = 2009,
};

}  // namespace

// The test owns these three objects. They start out null, so deleting them is also fine when
// CreateTestRecord never ran.
AutoInsertTest::~AutoInsertTest() {
    delete parameters_;
    delete recovery_;
    delete retries_;
}

bool AutoInsertTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    recovery_ = new ZVXSpinButton(lib, kRecoveryKey);
    retries_ = new ZVXSpinButton(lib, kRetriesKey);
    const std::vector<Param> entries = Param::Framed(0, kNotEndUsers, {
        Param::Spin(recovery_, kRecoveryTitle, 5, 30, 10, 10, 10, kEveryLevel),
        Param::Spin(retries_, kRetriesTitle, 0, 5, 1, 1, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels, .interactive = true}) && ok;
}

// The results of the single drive commands are not looked at. Only the sense data left after the
// last wait decides, so that wait has to stay the final command before the check.
int AutoInsertTest::EjectAndCheck(SENSE_AREA* sense, uint16_t* code) {
    StorageDevice* d = GetStorageDevice();
    const std::string text = TitledText(kRemoveAndOkText);
    PostStatusLineId(kEjectingText, kEveryLevel, true);
    d->WaitUntilReady(500, 100, sense);
    d->EjectMedia(sense);
    Sleep(1000);
    PromptOk(text.c_str());
    PostStatusLineId(kVerifyingRemovalText, kEveryLevel, true);
    d->LoadMedia(sense);
    Sleep(2000);
    // Converts the setting from seconds to milliseconds: 10 becomes 10000.
    const uint32_t recovery = static_cast<uint32_t>(std::clamp(recovery_->GetValue(), 0, 30)) * 1000;
    d->WaitUntilReady(recovery, 1000, sense);
    // A missing medium is the pass here. A medium still in the drive, or some other condition,
    // counts as a removal that was not seen.
    if (NoMedium(*sense)) return 1;
    *code = kCodeMediaRemovalNotSeen;
    return 0;
}

bool AutoInsertTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kAutoInsertTestNumber);
    uint16_t code = 0;
    SENSE_AREA sense{};
    const int attempts = std::clamp(retries_->GetValue(), 0, 5) + 1;
    int result = CheckMediumIfAsked(&code) ? 1 : 0;
    if (result == 1) {
        for (int i = 1; i <= attempts; ++i) {
            ReportProgress(static_cast<uint32_t>(i), 0, static_cast<uint32_t>(attempts));
            // Cleared for each attempt, so that sense data from an earlier one cannot decide this
            // one.
            sense = SENSE_AREA{};
            result = EjectAndCheck(&sense, &code);
            // A pass is accepted before the stop request is looked at, so stopping during a
            // passing attempt still reports 1.
            if (result == 1) break;
            if (CheckTerminate()) {
                result = -1;
                break;
            }
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(result, family, kAutoInsertTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
