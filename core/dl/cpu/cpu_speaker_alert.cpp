/*
 * Plays two tones in turn on the internal speaker, with pitches, lengths and number of rounds
 * taken from spin buttons. CreateTestRecord makes those controls and must run before Execute,
 * which takes a missing loop control as 0 rounds. No operator answer is asked for, so a run not
 * stopped at the start passes.
 */
#include "cpu_speaker_alert.h"

#include "cpu_ids.h"
#include "cpu_speaker.h"
#include "platform/clock.h"

bool c_SpkrAlertTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    // The call stands before && result, so one failed control does not keep the later ones from
    // being added.
    result = AddSpin(tone1_, IDS_PARAM_TONE1, IDS_TONE1, 100, 1000, 100, 10, kCpuMaskAll) && result;
    result = AddSpin(tone2_, IDS_PARAM_TONE2, IDS_TONE2, 100, 1000, 800, 10, kCpuMaskAll) && result;
    result = AddSpin(duration1_, IDS_PARAM_DURATION1, IDS_DURATION1, 100, 2000, 300, 10, kCpuMaskAll) && result;
    result = AddSpin(duration2_, IDS_PARAM_DURATION2, IDS_DURATION2, 100, 2000, 300, 10, kCpuMaskAll) && result;
    result = AddSpin(loops_, IDS_PARAM_LOOP_COUNT, IDS_LOOP_COUNT, 1, 1000, 5, 10, kCpuMaskAll) && result;
    result = parameters_->End() && result;
    Register({.userLevels = kCpuUserLevelsTechnical, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool c_SpkrAlertTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    bool passed = false;
    if (CheckTerminate()) {
        PostTestAborted();
    } else {
        auto value = [](const std::unique_ptr<ZVXSpinButton>& s) { return static_cast<uint32_t>(s ? s->GetValue() : 0); };
        for (uint32_t i = 0; i < value(loops_); ++i) {
            SetSpeakerTone(value(tone1_));
            plat::sleep_ms(value(duration1_));
            SetSpeakerTone(value(tone2_));
            plat::sleep_ms(value(duration2_));
            // Without this the second tone would go on after the last round, since the timer keeps
            // sounding by itself.
            SetSpeakerTone(0);
        }
        PostCompleted();
        passed = true;
    }
    FreeMessageArea();
    return passed;
}
