/*
 * Sounds one steady tone and lets the operator's answer decide the result. With the prompt box
 * unchecked the tone lasts two seconds and the run passes without an answer. The test window is
 * acquired only after the check that the machine allows writes, and is given back on both the
 * stopped and the finished path.
 */
#include "cpu_speaker_tone.h"

#include "cpu_ids.h"
#include "cpu_speaker.h"
#include "platform/machine.h"

namespace {

constexpr int32_t kHeardYes = 11;
constexpr uint32_t kFactoryLevels = 0xC;
constexpr uint32_t kToneMultitask = 16;

}  // namespace

bool c_SpkrTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    prompt_ = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_OPERATOR_PROMPT);
    bool result = parameters_->Begin(GetTestId());
    result = prompt_->Add(TitleMessage(IDS_OPERATOR_PROMPT), 0, 0, kCpuMaskHiddenFromUsers) && result;
    result =
        AddSpin(frequency_, IDS_PARAM_TONE_FREQUENCY, IDS_TONE_FREQUENCY, 0, 2200, 900, 10, kCpuMaskHiddenFromUsers) &&
        result;
    result = parameters_->End() && result;
    // The test is interactive only for a user level with bit 2 or 3 set, as read when the record
    // is created.
    Register({.interactive = (library->GetUserLevel() & kFactoryLevels) != 0,
              .multiTaskMask = kToneMultitask,
              .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool c_SpkrTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const bool prompt = prompt_ && prompt_->IsChecked();
    // A tone that cannot sound proves nothing: the test could not run.
    if (!plat::machine().writes_allowed()) {
        PostHeadlineId(IDS_SPEAKER_NOT_SOUNDED);
        PostTestAborted();
        // The window is not yet acquired here, so only the message area is freed.
        FreeMessageArea();
        return false;
    }
    AcquireTestWindow();
    if (prompt) PromptOkId(IDS_SPKR_READY);
    bool passed = false;
    if (CheckTerminate()) {
        PostTestAborted();
    } else {
        SetSpeakerTone(static_cast<uint32_t>(frequency_ ? frequency_->GetValue() : 0));
        // Starts as a yes, so that a run without the prompt passes.
        int32_t answer = kHeardYes;
        if (prompt) answer = PromptYesNoId(IDS_SPKR_HEAR_TONE, true);
        else Sleep(2000);
        // The tone goes on while the question is open and stops once the answer is in.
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
