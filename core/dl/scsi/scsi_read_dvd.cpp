/*
 * Reads two fixed blocks of a reference DVD and compares three sampled bytes of each with two
 * accepted sets. One status runs through Execute: 1 lets the loop go on, 0 is a failure explained
 * by the code, and -1 follows a stop request. Whichever way the loop ends, the medium step and the
 * report still run.
 */
#include "scsi_read_dvd.h"

#include "scsi_block_kernels.h"
#include "scsi_recorder_device.h"

using namespace scsimod;

namespace {

enum : uint32_t { kReadingText = 2023 };

}  // namespace

ReadDVDTest::~ReadDVDTest() = default;

bool ReadDVDTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kRecorderControlMask, kRecorderControlMask, {}));
    return RegisterStorageRecord(parameters_.get(), {.userLevels = kRecorderLevels}) && ok;
}

bool ReadDVDTest::Execute(plat::Window window, int32_t recordNumber) {
    static const struct {
        uint32_t block;
        uint8_t first[3], second[3];
    } kReference[] = {{290, {0x00, 0xA4, 0xEE}, {0x22, 0x00, 0x00}}, {300, {0x00, 0x61, 0x3C}, {0x22, 0x00, 0x00}}};
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kReadDVDNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    int64_t failing = -1;
    int status = PrepareMedia(15000, &code);
    if (status == 1) {
        RetryRecord retry = NewRetryRecord();
        PostStatusLineId(kReadingText, kEveryLevel, true);
        for (int i = 0; i < 2 && status == 1; ++i) {
            ReportProgress(i, 0, 1);
            unsigned char buffer[kRecorderBlock] = {};
            // A status other than done with retry.passed set means that a repeat succeeded; the
            // test still fails, but under a code of its own.
            if (d->ReadBlocksRetry(buffer, kReference[i].block, 1, 0, &sense, &retry) != ZVX_SCSI_DONE) {
                code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
                failing = kReference[i].block;
                status = 0;
                break;
            }
            // All three samples must match the same set: for block 290, 00 A4 EE or 22 00 00
            // passes, while 00 00 00 fails both comparisons.
            const uint8_t got[3] = {buffer[0], buffer[1000], buffer[2000]};
            if (std::memcmp(got, kReference[i].first, 3) != 0 && std::memcmp(got, kReference[i].second, 3) != 0) {
                code = kCodeMfgMismatch;
                status = 0;
            }
            if (CheckTerminate()) status = -1;
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kReadDVDNumber, code, sense, failing, 0, 0);
    FreeMessageArea();
    return base;
}
