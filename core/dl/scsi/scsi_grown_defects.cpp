/*
 * Reads the drive's grown defect list and fails when it holds more entries than the operator
 * allows. CreateTestRecord builds the spin button that holds the limit, and Execute reads it back
 * at the start of a run. An unreadable list and too many defects have separate codes, and only the
 * second reports the two counts.
 */
#include "scsi_grown_defects.h"

#include <algorithm>

#include "scsi_hard_disk_device.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr unsigned short kDefectBufferBytes = 3000;
// In this format a defect takes 8 bytes, which the count in Execute relies on.
constexpr uint8_t kPhysicalSectorFormat = 5;

enum : uint32_t {
    kMaxDefectsTitle = 3053,
    kRetrievingDefectsText = 3057,
    kDefectsAllowedLabel = 3063,
    kDefectsFoundLabel = 3064,
    kMaxDefectsKey = 7603,
    kDefectsAllowedKey = 7608,
    kDefectsFoundKey = 7609,
};

}  // namespace

GrownDefectsTest::~GrownDefectsTest() {
    delete parameters_;
    delete allowed_;
}

bool GrownDefectsTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    allowed_ = new ZVXSpinButton(lib, kMaxDefectsKey);
    const std::vector<Param> entries = {
        Param::Retry(kHidden),
        Param::Spin(allowed_, kMaxDefectsTitle, 0, 20, 5, 5, 10, kEveryLevel),
    };
    // Both controls must exist before the block is written, because the entries point to them.
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels, .media = false}) && ok;
}

bool GrownDefectsTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    auto* d = static_cast<HardDiskDevice*>(GetStorageDevice());
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kGrownDefectsTestNumber);
    // The clamp repeats the control's range of 0 to 20. It also rules out a negative value, which
    // would become a huge limit as unsigned. With 0 a single defect fails the drive.
    const uint32_t allowed = static_cast<uint32_t>(std::clamp(allowed_->GetValue(), 0, 20));
    SENSE_AREA sense{};
    uint16_t code = 0;
    int result = 1;
    uint32_t found = 0;
    PostProgress(33, kEveryLevel);
    CheckTerminate();
    PostStatusLineId(kRetrievingDefectsText, kEveryLevel, true);
    unsigned char list[kDefectBufferBytes] = {};
    // The flags leave out the factory's primary list and ask for the grown one.
    if (d->ReadDefectData(list, sizeof list, kPhysicalSectorFormat, false, true, &sense) != ZVX_SCSI_DONE) {
        result = 0;
        code = kCodeDefectListFailed;
    } else {
        PostProgress(66, kEveryLevel);
        // Bytes 2 and 3 of the list header give the length in bytes: 00 30 is 48, so 6 defects,
        // which fails a limit of 5. The buffer has room for 374 entries after its 4-byte header,
        // but the count can go up to 8191, which still fits the 16-bit items below.
        CheckTerminate();
        // The list's own length, whatever part of it the buffer holds.
        found = (uint32_t(list[2]) << 8 | list[3]) / 8;
        if (found > allowed) {
            result = 0;
            code = kCodeDefectsExceeded;
        }
    }
    if (code == kCodeDefectsExceeded) {
        PostFailure(family, kGrownDefectsTestNumber, code, [&](VErrorClass& r) {
            r.AddUnsignedItem16ById(kDefectsAllowedKey, kDefectsAllowedLabel, static_cast<uint16_t>(allowed), 0);
            r.AddUnsignedItem16ById(kDefectsFoundKey, kDefectsFoundLabel, static_cast<uint16_t>(found), 0);
        });
    } else {
        ReportBlockResult(result, family, kGrownDefectsTestNumber, code, sense, -1, 0, 0);
    }
    FreeMessageArea();
    return true;
}
