/*
 * Plays a random number of beeps and passes when the operator enters the same number. The count is
 * derived from the clock's seconds anew at each attempt, and attempts go on until an answer
 * matches, the retries run out or a stop is requested. CreateTestRecord supplies the controls for
 * the retries, the largest count and the pitch.
 */
#include "cpu_speaker_count.h"

#include <ctime>

#include "cpu_ids.h"
#include "cpu_speaker.h"
#include "platform/clock.h"

namespace {

// Seconds of the platform's local time since 1970, as time() counts them.
uint32_t now_seconds() {
    const plat::LocalTime t = plat::local_time();
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // timegm takes the fields as UTC, so the local time is counted as it stands, without a time
    // zone shift.
    return static_cast<uint32_t>(timegm(&tm));
}

}  // namespace

// The C runtime's generator, seeded as the attempt says.
uint32_t RandomBeepCount(uint32_t seconds, uint32_t beeps) {
    // Keeps the remainder below from dividing by zero.
    if (beeps == 0) return 1;
    // One generator step: seconds 1 gives 2745024, shifted right by 16 that is 41, and with 3
    // beeps 41 % 3 + 1 makes 3.
    const uint32_t next = (seconds * 214013u + 2531011u) >> 16 & 0x7FFF;
    return next % beeps + 1;
}

bool c_SpkrRandTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = AddSpin(retries_, IDS_PARAM_RETRIES, IDS_RETRIES, 1, 10, 2, 10, kCpuMaskAll) && result;
    result = AddSpin(beeps_, IDS_PARAM_BEEPS, IDS_PARAM_BEEPS, 1, 6, 3, 10, kCpuMaskAll) && result;
    result =
        AddSpin(frequency_, IDS_PARAM_TONE_FREQUENCY, IDS_TONE_FREQUENCY, 0, 2200, 900, 10, kCpuMaskHiddenFromUsers) &&
        result;
    result = parameters_->End() && result;
    Register({.userLevels = kCpuUserLevelsTechnical, .interactive = true, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool c_SpkrRandTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    AcquireTestWindow();
    const int32_t retries = retries_ ? retries_->GetValue() : 1;
    const uint32_t beeps = static_cast<uint32_t>(beeps_ ? beeps_->GetValue() : 1);
    const uint32_t frequency = static_cast<uint32_t>(frequency_ ? frequency_->GetValue() : 0);
    bool passed = false, aborted = false;
    for (int32_t attempt = 0; attempt < retries && !passed; ++attempt) {
        PromptOkId(IDS_SPKR_PREPARE_COUNT);
        if (CheckTerminate()) {
            PostTestAborted();
            aborted = true;
            break;
        }
        const uint32_t n = RandomBeepCount(now_seconds(), beeps);
        // Every attempt lasts two seconds a beep, whatever the count.
        for (uint32_t i = 0; i < beeps; ++i) {
            // With 3 beeps and n = 2 the third round stays silent, so the length of the attempt
            // does not give the count away.
            SetSpeakerTone(i < n ? frequency : 0);
            plat::sleep_ms(1000);
            SetSpeakerTone(0);
            plat::sleep_ms(1000);
        }
        passed = PromptNumberId(IDS_SPKR_HOW_MANY, true) == static_cast<int32_t>(n);
    }
    if (passed) {
        PostCompleted();
    } else if (!aborted) {
        // A stopped run has already posted its abort, so only wrong answers lead here.
        PostHeadlineId(IDS_SPEAKER_TEST_ERROR);
        PostErrorWithLines(kSpeakerFamily, kKeySpkrRand, kErrSpkrRand, {});
    }
    ReleaseTestWindow();
    FreeMessageArea();
    return passed;
}
