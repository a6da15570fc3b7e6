#include "scsi_data_speed.h"

#include <string>

#include "scsi_hard_disk_device.h"

using namespace scsimod;

namespace {

constexpr size_t kIdentifyBytes = 512;
constexpr uint16_t kDataSpeedFamily = 65;

enum : uint32_t { kNotArrayDriveText = 8030 };

}  // namespace

bool scsimod::IsUltra320Identify(const unsigned char* data, size_t length) {
    constexpr size_t kModelWord = 27, kModelChars = 40;
    if (!data || length < (kModelWord * 2 + kModelChars)) return false;
    std::string model;
    for (size_t i = 0; i < kModelChars; ++i) model += static_cast<char>(data[kModelWord * 2 + (i ^ 1)]);
    return model.find("U320") != std::string::npos;
}

bool DataSpeedTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return RegisterStorageRecord(nullptr, {.userLevels = kNotEndUserLevels, .media = false});
}

bool DataSpeedTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    SetTestNumber(kDataSpeedTestNumber);
    auto* disk = dynamic_cast<HardDiskDevice*>(GetStorageDevice());
    int result = 1;
    SENSE_AREA sense{};
    if (!disk || !disk->IsArrayDrive()) {
        // The controller's vendor read means something else to any other
        // unit: it is sent only to a drive behind an array controller.
        PostReason(TitledText(kNotArrayDriveText));
        result = -1;
    } else {
        unsigned char data[kIdentifyBytes] = {};
        const int status = disk->GetIdentifyData(data, &sense);
        result = status == ZVX_SCSI_DONE && IsUltra320Identify(data, sizeof data) ? 1 : 0;
    }
    PostProgress(100, kEveryLevel);
    // The keys are fixed, whatever the device's family; a failed read
    // carries the sense the library returned.
    ReportBlockResult(result, kDataSpeedFamily, kDataSpeedTestNumber, kCodeNotUltra320, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}
