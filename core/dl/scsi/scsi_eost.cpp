/*
 * Has the drive run its own extended self-test in the background and polls it until it passes,
 * fails, is stopped or overruns. Execute asks the device for the expected time, starts the test,
 * then loops: wait, read the progress, check the time limit and the stop request, read the result
 * from the log. The state variable steers the run: the loop goes on while it is kRunning, and its
 * final value with code picks the report.
 */
#include "scsi_eost.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "scsi_hard_disk_device.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kSelfTestSettleMs = 16000;
constexpr uint32_t kSleepStepMs = 2000;

enum : uint32_t {
    kSelfTestTimeoutText = 3056,
    kSelfTestResultLabel = 3059,
    kVendorSecondsLabel = 3060,
    kAllowedMinutesLabel = 3061,
    kPercentLabel = 3062,
    kSelfTestResultKey = 7604,
    kVendorSecondsKey = 7605,
    kAllowedMinutesKey = 7606,
    kPercentKey = 7607,
};

}  // namespace

EOSTTest::~EOSTTest() { delete parameters_; }

bool EOSTTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = new ZVXTestParametersRecord(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, {Param::Retry(kHidden)});
    // The registration stands before ok, so the record is registered even when writing the block
    // failed.
    return RegisterStorageRecord(parameters_, {.media = false}) && ok;
}

bool EOSTTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // The cast is unchecked: this test must be given a HardDiskDevice.
    auto* d = static_cast<HardDiskDevice*>(GetStorageDevice());
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kEostTestNumber);
    enum class State { kRunning, kPassed, kAborted, kFailed } state = State::kRunning;
    SENSE_AREA sense{};
    uint16_t code = 0;
    uint32_t seconds = 0, allowed = 0, percent = 0, result_byte = 0;
    bool started = false;
    auto timeout_line = [&](uint32_t remaining) {
        char line[128];
        std::snprintf(line, sizeof line, ModuleString(kSelfTestTimeoutText).c_str(), remaining);
        PostStatusLine(line, kEveryLevel, true);
    };
    if (d->GetSelfTestTime(&seconds, &allowed) != ZVX_SCSI_DONE || allowed == 0) {
        code = kCodeSelfTestUnreadable;
        state = State::kFailed;
    }
    uint32_t remaining = allowed, elapsed_minutes = 0, elapsed_seconds = 0, interval = 60;
    if (state == State::kRunning) {
        PostProgress(1, kEveryLevel);
        Sleep(kSelfTestSettleMs);
        if (CheckTerminate()) state = State::kAborted;
    }
    if (state == State::kRunning) {
        started = d->StartSelfTest(&sense) == ZVX_SCSI_DONE;
        // A drive still busy with an earlier self-test can refuse a new one, so that one is
        // aborted and the start tried once more.
        if (!started) {
            d->AbortSelfTest(nullptr);
            started = d->StartSelfTest(&sense) == ZVX_SCSI_DONE;
        }
        if (started) {
            PostProgress(2, kEveryLevel);
            timeout_line(remaining);
        } else {
            code = kCodeSelfTestNotStarted;
            state = State::kFailed;
        }
    }
    while (state == State::kRunning) {
        // The wait is cut into steps of at most 2 seconds so that a stop is noticed early: an
        // interval of 60 takes 30 steps.
        for (uint32_t slept = 0; slept < interval * 1000 && !CheckTerminate(); slept += kSleepStepMs)
            Sleep(std::min(kSleepStepMs, interval * 1000 - slept));
        const bool read = d->GetSelfTestProgress(&percent) == ZVX_SCSI_DONE;
        elapsed_seconds += interval;
        // Time is the sum of the intervals, not a clock reading. The interval changes only here,
        // where the seconds are back at 0, and 60, 30 and 10 divide a minute evenly, so whole
        // minutes stay exact: at 90 percent six polls make one.
        if (elapsed_seconds >= 60) {
            elapsed_seconds = 0;
            ++elapsed_minutes;
            if (remaining) --remaining;
            if (percent >= 70) interval = 30;
            if (percent >= 90) interval = 10;
        }
        if (read) {
            PostProgress(static_cast<int32_t>(std::min(percent, 100u)), kEveryLevel);
            timeout_line(remaining);
        } else {
            code = kCodeSelfTestUnreadable;
            state = State::kFailed;
        }
        if (state == State::kRunning && elapsed_minutes >= allowed) {
            code = kCodeSelfTestTooLong;
            state = State::kFailed;
        }
        if (state == State::kRunning && CheckTerminate()) state = State::kAborted;
        if (state != State::kRunning) {
            // The drive's test runs on without the host, so leaving the loop early has to abort
            // it. The log is not read on this path.
            d->AbortSelfTest(nullptr);
            break;
        }
        // Results 0 to 7 and the unreadable mark end the loop. Another value, such as 15 for a
        // test in progress, leaves the state at kRunning for the next poll.
        result_byte = d->GetSelfTestResult();
        if (result_byte == 0) state = State::kPassed;
        else if (result_byte == 1 || result_byte == 2) state = State::kAborted;
        else if (result_byte >= 3 && result_byte <= 7) code = kCodeSelfTestError, state = State::kFailed;
        else if (result_byte == kSelfTestResultUnreadable) code = kCodeSelfTestUnreadable, state = State::kFailed;
    }
    // A failure stays a failure whether or not the drive ever showed a percent.
    if (state == State::kPassed || state == State::kAborted) {
        ReportBlockResult(state == State::kPassed ? 1 : -1, family, kEostTestNumber, code, sense, -1, 0, 0);
    } else {
        // The result byte has meaning only for code 42, and the time figures explain only code 56,
        // so the other failures carry neither.
        PostFailure(family, kEostTestNumber, code, [&](VErrorClass& r) {
            if (code == kCodeSelfTestError)
                r.AddUnsignedItem8ById(kSelfTestResultKey, kSelfTestResultLabel, static_cast<uint8_t>(result_byte), 1);
            if (code == kCodeSelfTestTooLong) {
                r.AddUnsignedItemById(kVendorSecondsKey, kVendorSecondsLabel, seconds, 0);
                r.AddUnsignedItemById(kAllowedMinutesKey, kAllowedMinutesLabel, allowed, 0);
                r.AddUnsignedItemById(kPercentKey, kPercentLabel, percent, 0);
            }
        });
    }
    FreeMessageArea();
    return true;
}
