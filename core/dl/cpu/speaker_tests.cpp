/*
 * Sounds the internal speaker by programming the timer and the system control port, and builds
 * three tests on that. The continuous tone passes on the operator's yes, or without a question
 * when prompting is off. The random test passes when the operator enters the number of beeps
 * played, and the alert passes once its loops have finished. Every tone goes through
 * SetSpeakerTone and must be ended with a frequency of 0, because the hardware keeps sounding by
 * itself.
 */
#include "speaker_tests.h"

#include <ctime>

#include "cpu_ids.h"
#include "cpu_library.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "zvx_util.h"

namespace {

constexpr uint16_t kTimerControl = 0x43, kCounter2 = 0x42, kSystemControl = 0x61;
constexpr uint8_t kCounter2SquareWave = 0xB6;  // counter 2, low then high byte, mode 3, binary
// Bit 0 gates counter 2 and bit 1 lets its output through to the speaker; a tone needs both.
constexpr uint8_t kGateAndData = 0x03;
constexpr uint32_t kTimerHz = 1193180;
constexpr int32_t kHeardYes = 11;
constexpr uint32_t kFactoryLevels = 0xC;
constexpr uint32_t kToneMultitask = 16;

// A spin button of the tests' blocks: its name and title strings, base 10.
bool add_spin(c_CpuTest& test, std::unique_ptr<ZVXSpinButton>& spin, uint32_t nameId, uint32_t titleId,
              int32_t minimum, int32_t maximum, int32_t value, int32_t mask) {
    spin = std::make_unique<ZVXSpinButton>(test.GetLibrary(), nameId);
    char text[kCpuTextSize];
    test.LoadText(titleId, text);
    return spin->Add(static_cast<int32_t>(AddMsgEx(text)), 0, minimum, maximum, value, value, 10, mask);
}

// Seconds of the platform's local time since 1970, as time() counts them.
uint32_t now_seconds() {
    // The tm structure counts years from 1900 and months from 0. timegm applies no time zone, so
    // the clock's fields convert as they stand: one minute past midnight on 1 January 1970 gives
    // 60.
    const plat::LocalTime t = plat::local_time();
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<uint32_t>(timegm(&tm));
}

}  // namespace

void SetSpeakerTone(uint32_t frequency) {
    // Handling 0 first also keeps it away from the division below. Only the two speaker bits are
    // cleared, as the port's other bits serve other purposes.
    if (frequency == 0) {
        Zvx_OutportByte(kSystemControl, static_cast<uint8_t>(Zvx_InportByte(kSystemControl) & ~kGateAndData));
        return;
    }
    Zvx_OutportByte(kTimerControl, kCounter2SquareWave);
    const uint8_t control = Zvx_InportByte(kSystemControl);
    // Below 19 Hz the divisor does not fit: its low 16 bits reach the counter.
    const uint32_t divisor = kTimerHz / frequency;
    // The control word announced the low byte first, so the order of these writes matters. For 900
    // Hz the divisor is 1193180 / 900 = 1325, or 0x052D, sent as 0x2D and then 0x05.
    Zvx_OutportByte(kCounter2, static_cast<uint8_t>(divisor));
    Zvx_OutportByte(kCounter2, static_cast<uint8_t>(divisor >> 8));
    // Opened last, so a silent speaker starts only once the new divisor is loaded.
    Zvx_OutportByte(kSystemControl, control | kGateAndData);
}

// The C runtime's generator, seeded as the attempt says.
uint32_t RandomBeepCount(uint32_t seconds, uint32_t beeps) {
    // Avoids a remainder by zero.
    if (beeps == 0) return 1;
    // The sum is taken first, then the shift, then the mask; unsigned overflow simply wraps. With
    // 3 beeps, second 0 gives 2531011 >> 16 = 38 and a count of 38 % 3 + 1 = 3, while second 2
    // gives 45 and a count of 1.
    const uint32_t next = (seconds * 214013u + 2531011u) >> 16 & 0x7FFF;
    return next % beeps + 1;
}

// --- continuous tone ------------------------------------------------------------------

bool c_SpkrTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    prompt_ = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_OPERATOR_PROMPT);
    bool result = parameters_->Begin(GetTestId());
    char title[kCpuTextSize];
    LoadText(IDS_OPERATOR_PROMPT, title);
    result = prompt_->Add(static_cast<int32_t>(AddMsgEx(title)), 0, 0, kCpuMaskHiddenFromUsers) && result;
    result = add_spin(*this, frequency_, IDS_PARAM_TONE_FREQUENCY, IDS_TONE_FREQUENCY, 0, 2200, 900,
                      kCpuMaskHiddenFromUsers) &&
             result;
    result = parameters_->End() && result;
    RecordFields fields;
    // Interactive only if the user level has bit 2 or bit 3 set: level 4 qualifies, level 3 does
    // not.
    fields.interactive = (library->GetUserLevel() & kFactoryLevels) ? 1 : 0;
    fields.multitask = kToneMultitask;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    return result;
}

bool c_SpkrTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const bool prompt = prompt_ && prompt_->IsChecked();
    // A tone that cannot sound proves nothing: the test could not run.
    if (!plat::machine().writes_allowed()) {
        PostHeadlineId(IDS_SPEAKER_NOT_SOUNDED);
        PostTestAborted();
        FreeMessageArea();
        return false;
    }
    AcquireTestWindow();
    if (prompt) PromptOkId(IDS_SPKR_READY);
    bool passed = false;
    // Checked after the ready prompt, so a stop requested while it was open prevents the tone.
    if (CheckTerminate()) {
        PostTestAborted();
    } else {
        // The tone starts before the question and goes on while the operator answers; the stop
        // below serves both branches.
        SetSpeakerTone(static_cast<uint32_t>(frequency_ ? frequency_->GetValue() : 0));
        // Preset to yes, so a run without a prompt passes after its two seconds of tone.
        int32_t answer = kHeardYes;
        if (prompt) answer = PromptYesNoId(IDS_SPKR_HEAR_TONE, true);
        else Sleep(2000);
        SetSpeakerTone(0);
        passed = answer == kHeardYes;
        if (passed) {
            PostCompleted();
        } else {
            PostHeadlineId(IDS_SPEAKER_TEST_ERROR);
            PostErrorWithLines(kSpeakerFamily, kKeySpkrTone, kErrSpkrTone, {});
        }
    }
    ReleaseTestWindow();
    FreeMessageArea();
    return passed;
}

// --- random tones -----------------------------------------------------------------------

bool c_SpkrRandTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    // At least one attempt and one beep are offered, so the loop in Execute has something to run.
    result = add_spin(*this, retries_, IDS_PARAM_RETRIES, IDS_RETRIES, 1, 10, 2, kCpuMaskAll) && result;
    result = add_spin(*this, beeps_, IDS_PARAM_BEEPS, IDS_PARAM_BEEPS, 1, 6, 3, kCpuMaskAll) && result;
    result = add_spin(*this, frequency_, IDS_PARAM_TONE_FREQUENCY, IDS_TONE_FREQUENCY, 0, 2200, 900,
                      kCpuMaskHiddenFromUsers) &&
             result;
    result = parameters_->End() && result;
    RecordFields fields;
    fields.userLevels = kCpuUserLevelsTechnical;
    fields.interactive = 1;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    return result;
}

bool c_SpkrRandTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    AcquireTestWindow();
    const int32_t retries = retries_ ? retries_->GetValue() : 1;
    const uint32_t beeps = static_cast<uint32_t>(beeps_ ? beeps_->GetValue() : 1);
    const uint32_t frequency = static_cast<uint32_t>(frequency_ ? frequency_->GetValue() : 0);
    bool passed = false, aborted = false;
    // Ends at the first correct answer; a wrong one leads to another attempt until the retries are
    // used up.
    for (int32_t attempt = 0; attempt < retries && !passed; ++attempt) {
        PromptOkId(IDS_SPKR_PREPARE_COUNT);
        if (CheckTerminate()) {
            PostTestAborted();
            aborted = true;
            break;
        }
        // Drawn again for each attempt from the current second, so a retry need not repeat the
        // earlier count.
        const uint32_t n = RandomBeepCount(now_seconds(), beeps);
        // Every attempt lasts two seconds a beep, whatever the count.
        for (uint32_t i = 0; i < beeps; ++i) {
            // Slots past the count stay silent but take the same time, so the length does not give
            // the answer away. With 3 beeps and a count of 2, two tones and one silent slot fill
            // six seconds.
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
        // An aborted run has already posted its outcome, so only wrong answers are reported as an
        // error.
        PostHeadlineId(IDS_SPEAKER_TEST_ERROR);
        PostErrorWithLines(kSpeakerFamily, kKeySpkrRand, kErrSpkrRand, {});
    }
    ReleaseTestWindow();
    FreeMessageArea();
    return passed;
}

// --- operator alert ---------------------------------------------------------------------

bool c_SpkrAlertTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = add_spin(*this, tone1_, IDS_PARAM_TONE1, IDS_TONE1, 100, 1000, 100, kCpuMaskAll) && result;
    result = add_spin(*this, tone2_, IDS_PARAM_TONE2, IDS_TONE2, 100, 1000, 800, kCpuMaskAll) && result;
    result = add_spin(*this, duration1_, IDS_PARAM_DURATION1, IDS_DURATION1, 100, 2000, 300, kCpuMaskAll) && result;
    result = add_spin(*this, duration2_, IDS_PARAM_DURATION2, IDS_DURATION2, 100, 2000, 300, kCpuMaskAll) && result;
    result = add_spin(*this, loops_, IDS_PARAM_LOOP_COUNT, IDS_LOOP_COUNT, 1, 1000, 5, kCpuMaskAll) && result;
    result = parameters_->End() && result;
    RecordFields fields;
    fields.userLevels = kCpuUserLevelsTechnical;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    return result;
}

bool c_SpkrAlertTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    bool passed = false;
    // The only check for a stop: once begun, the loops run to their end.
    if (CheckTerminate()) {
        PostTestAborted();
    } else {
        // A missing control reads as 0, so without a loop count no tone is played.
        auto value = [](const std::unique_ptr<ZVXSpinButton>& s) { return static_cast<uint32_t>(s ? s->GetValue() : 0); };
        for (uint32_t i = 0; i < value(loops_); ++i) {
            SetSpeakerTone(value(tone1_));
            plat::sleep_ms(value(duration1_));
            // Changes the pitch without a pause, as the speaker is silenced only at the end of
            // each loop. The defaults of 5 loops with 300 ms a tone last about three seconds.
            SetSpeakerTone(value(tone2_));
            plat::sleep_ms(value(duration2_));
            SetSpeakerTone(0);
        }
        PostCompleted();
        // Nobody is asked whether the alert was heard; finishing the sequence is the pass.
        passed = true;
    }
    FreeMessageArea();
    return passed;
}
