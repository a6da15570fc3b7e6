/*
 * Passes when the drive is not ready and its sense says that no medium is loaded; a ready drive
 * fails. Execute waits up to 4 s for most devices, while the optical family goes through
 * CheckOptical, which loads the tray and allows for a disc still spinning up.
 */
#include "scsi_check_for_media.h"

#include <algorithm>

#include "zvx_eng.h"

using namespace scsimod;

namespace {

constexpr uint32_t kMediaRefreshMs = 6000;
constexpr uint16_t kOpticalFamily = 66;
constexpr uint16_t kBecomingReady = 0x0401;

}  // namespace

CheckForMediaTest::~CheckForMediaTest() { delete parameters_; }

// An empty sense, 0x0000, counts as no medium, so callers must first see that the drive is not
// ready.
bool CheckForMediaTest::IsNoMediumSense(uint16_t value) {
    return value == 0x0000 || value == 0x3A00 || value == 0x3A01 || value == 0xAA00;
}

bool CheckForMediaTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kHidden, kHidden, {}));
    // Registration stands before ok, so it takes place even when writing the parameter block
    // failed.
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels, .media = false}) && ok;
}

void CheckForMediaTest::Sleeps(int count, uint32_t first, uint32_t step) {
    for (int i = 0; i < count; ++i) {
        if (Sleep(2000) || CheckTerminate()) return;
        ReportProgress(first + step * static_cast<uint32_t>(i), 0, 100);
    }
}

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
    // Any other sense means failure at once. A drive still becoming ready gets a second chance:
    // eight sleeps taking progress from 70 to 84, then another wait whose answer is final.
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
        result = ready != ZVX_SCSI_DONE && IsNoMediumSense(SenseValue(sense)) ? 1 : 0;
    }
    const uint16_t code = result == 1 ? 0 : kCodeMediaPresent;
    ReportBlockResult(result, family, kCheckForMediaTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
