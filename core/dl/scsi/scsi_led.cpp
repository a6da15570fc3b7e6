/*
 * Keeps a drive busy in a random number of bursts and checks the operator's answer about its
 * activity light. Execute prepares the media, then repeats BlinkRun until it passes, is stopped or
 * runs out of retries; BlinkRun calls Burst for the commands that suit the device type and then
 * asks its question. The controls made by CreateTestRecord supply the retries, the interval and
 * the largest count, so it has to run before Execute. Results are 1 for passed, 0 for failed and
 * -1 for stopped.
 */
#include "scsi_led.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "dl_message_area.h"
#include "platform/clock.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kRefreshMs = 6000;
constexpr uint32_t kVerifyMediaMs = 5000;
constexpr uint32_t kFactoryWaitMs = 10000;
constexpr uint32_t kWaitStepMs = 100;
constexpr size_t kReadBufferBytes = 11000;
constexpr uint32_t kLargeDiskBlocks = 250000;
constexpr uint32_t kDiskBurstLast = 2000;
constexpr uint32_t kZipBurstLast = 50;
constexpr int kTapeBurstCommands = 751;
constexpr uint8_t kRetriesAllowed = 10;

enum : uint32_t {
    kIntervalKey = 8004,
    kIntervalTitle = 8005,
    kMaxBlinksKey = 8006,
    kMaxBlinksTitle = 8007,
    kCountPromptText = 8000,
    kWatchPromptText = 8001,
    kHowManyText = 8002,
    kOnOrBlinkingText = 8003,
};

}  // namespace

SCSILEDTest::~SCSILEDTest() {
    delete parameters_;
    delete retries_;
    delete interval_;
    delete max_blinks_;
}

bool SCSILEDTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    retries_ = new ZVXSpinButton(lib, kRetriesKey);
    interval_ = new ZVXSpinButton(lib, kIntervalKey);
    max_blinks_ = new ZVXSpinButton(lib, kMaxBlinksKey);
    const std::vector<Param> entries = Param::Framed(kHidden, kNotEndUsers, {
        Param::Spin(retries_, kRetriesTitle, 0, 5, 1, 1, 10, kEveryLevel),
        Param::Spin(interval_, kIntervalTitle, 1, 5, 1, 1, 10, kEveryLevel),
        Param::Spin(max_blinks_, kMaxBlinksTitle, 1, 6, 6, 6, 10, kNotEndUsers),
    });
    // Registration runs even when the block could not be written; `&& ok` comes last so that the
    // failure still shows in the result.
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels, .interactive = true}) && ok;
}

bool SCSILEDTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    SetTestNumber(kLedTestNumber);
    uint16_t code = 0;
    SENSE_AREA sense{};
    RefreshMedia(kRefreshMs);
    int result = PrepareMedia(kVerifyMediaMs, &code);
    if (result == 1) {
        // Retries come on top of the first run: a setting of 2 allows three runs.
        const int retries = std::clamp(retries_->GetValue(), 0, 5);
        for (int i = 0; i <= retries; ++i) {
            ReportProgress(i, 0, retries + 1);
            AcquireTestWindowWrap();
            result = BlinkRun(&sense, &code);
            ReleaseTestWindowWrap();
            if (result == -1 || CheckTerminate()) {
                result = -1;
                break;
            }
            if (result == 1) break;
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(result, d->GetErrorFamily(), kLedTestNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return true;
}

int SCSILEDTest::BlinkRun(SENSE_AREA* sense, uint16_t* code) {
    const int16_t kind = GetStorageDevice()->GetDeviceTypeCode();
    const bool factory = GetTestingInterface() != 0;
    const bool count_them = factory && kind != kDevicePdOptical;
    PromptOk(TitledText(count_them ? kCountPromptText : kWatchPromptText).c_str());
    PostTestingStatus();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const int max_blinks = std::clamp(max_blinks_->GetValue(), 1, 6);
    // With max_blinks 6, a rand() value of 13 gives 13 % 6 + 1 = 2 bursts, so the count lies
    // between 1 and max_blinks.
    blinks_ = std::rand() % max_blinks + 1;
    const uint64_t start = plat::tick_count64();
    const uint32_t interval_ms = static_cast<uint32_t>(std::clamp(interval_->GetValue(), 1, 5)) * 1000;
    for (int b = 0; b < blinks_; ++b) {
        // A stop ends the run at once: the test ends within its heartbeat.
        if (CheckTerminate()) return -1;
        RetryRecord retry{};
        if (Burst(sense, &retry) != ZVX_SCSI_DONE) {
            *code = retry.passed ? kCodeReadRetryPassed : kCodeReadFailed;
            return 0;
        }
        if (Sleep(interval_ms)) return -1;
    }
    if (factory) {
        // The wait is measured from the start of the run: bursts and pauses that took 4 seconds
        // leave 6 more, and a run past 10 seconds asks at once.
        while (plat::tick_count64() < start + kFactoryWaitMs)
            if (Sleep(kWaitStepMs)) return -1;
        // The PD/CD type skips this block after the wait and gets the yes-or-no question below.
        if (kind != kDevicePdOptical) {
            if (PromptNumber(TitledText(kHowManyText).c_str(), true) != blinks_) {
                *code = kCodeLedError;
                return 0;
            }
            return 1;
        }
    }
    // Only a Yes passes: No, and a question nobody could answer, fail.
    if (PromptYesNo(TitledText(kOnOrBlinkingText).c_str(), true) != kAnswerYes) {
        *code = kCodeLedError;
        return 0;
    }
    return 1;
}

int SCSILEDTest::Burst(SENSE_AREA* sense, RetryRecord* retry) {
    StorageDevice* d = GetStorageDevice();
    std::vector<unsigned char> buffer(kReadBufferBytes);
    // The record is refilled before each read, so retries used up by one block do not count
    // against the next.
    auto read_at = [&](uint32_t block) {
        *retry = RetryRecord{kRetriesAllowed, 0, 0, 1, 0};
        return d->ReadBlocksRetry(buffer.data(), block, 1, 0, sense, retry);
    };
    int status = ZVX_SCSI_DONE;
    switch (d->GetDeviceTypeCode()) {
    case kDeviceDisk:
        // A large disk gets 2001 single-block reads, and the status of the last one is returned. A
        // smaller disk returns ZVX_SCSI_DONE whatever the defect command says.
        if (d->GetTotalBlocks() >= kLargeDiskBlocks) {
            for (uint32_t b = 0; b <= kDiskBurstLast; ++b) status = read_at(b);
        } else {
            // The defect list only makes the drive busy: its answer does not count.
            d->ReadDefectData(buffer.data(), static_cast<unsigned short>(buffer.size()), 0, false, false, sense);
            *retry = RetryRecord{};
        }
        break;
    case kDeviceZip:
        for (uint32_t b = 0; b <= kZipBurstLast; ++b) status = read_at(b);
        break;
    case kDeviceTape:
        for (int i = 0; i < kTapeBurstCommands; ++i) status = d->WaitUntilReady(0, 0, sense);
        break;
    default:
        // Sixteen reads from block 2500 down to 1000; the unsigned counter stops at 900 and does
        // not wrap below zero.
        for (uint32_t b = 2500; b >= 1000; b -= 100) status = read_at(b);
        break;
    }
    return status;
}
