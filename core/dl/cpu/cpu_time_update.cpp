/*
 * Reads the real-time clock before and after a one-second sleep, compares the two as seconds of
 * the day and posts either completion or an error with both numbers, which is also where a failed
 * reading ends.
 */
#include "cpu_time_update.h"

#include <cstdio>

#include "cpu_ids.h"
#include "cpu_rtc.h"

namespace {

int32_t seconds_of_day(const RtcTime& t) {
    return BcdToBinary(t.hours) * 3600 + BcdToBinary(t.minutes) * 60 + BcdToBinary(t.seconds);
}

}  // namespace

bool c_RTCTimeUpdateTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = EmptyParameters(parameters_);
    Register({.remote = true, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool c_RTCTimeUpdateTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostHeadlineId(IDS_STARTING_TEST);
    int32_t t1 = 0, t2 = 0;
    bool passed = false;
    if (ReadRtcTime(&time_)) {
        t1 = seconds_of_day(time_);
        Sleep(1000);
        if (ReadRtcTime(&time_)) {
            t2 = seconds_of_day(time_);
            // From 86399 the expected value is 86400; a reading of 0 lies 86400 behind it and
            // becomes 86400, a pass. A clock that stood still is only 1 behind and stays a
            // failure.
            if (t2 < t1 + 1 && (t1 + 1) - t2 > 10) t2 += 86400;  // passed midnight
            passed = t2 >= t1 + 1;
        }
    }
    if (passed) {
        PostCompleted();
    } else {
        char expected[kCpuTextSize], actual[kCpuTextSize], line[3 * kCpuTextSize];
        LoadText(IDS_EXPECTED_DATA, expected);
        LoadText(IDS_ACTUAL_DATA, actual);
        std::snprintf(line, sizeof line, "%s = %d, %s = %d", expected, t1 + 1, actual, t2);
        PostErrorWithLines(kClockFamily, kKeyClock, kErrTimeUpdate, {line});
    }
    FreeMessageArea();
    return passed;
}
