/*
 * Plays one fixed clip through an MCI video device and, in interactive runs, lets the operator
 * turn a clip that played into a failure. Execute repeats PlayClip until an attempt passes or the
 * retries run out, then reports the key and MCI code left by the last attempt.
 */
#include "audio_mpeg_play.h"

#include "audio_ids.h"

bool MPEGPlayTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool MPEGPlayTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AcquireTestWindow();
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    // Unattended, a clip that played passes: nobody is there to answer.
    for (int32_t n = 0; n <= retries && result == 0; ++n) {
        ReportProgress(n, 0, retries + 1);
        result = PlayClip(&key, &code);
        if (result && IsInteractive() && PromptYesNoId(IDS_ASK_MPEG_PLAYED, true) == kAnswerNo) {
            result = 0;
            key = kKeyMpegNotPlayed;
            // The operator's No is not an MCI error, so the report gets the key without a code.
            code = 0;
        }
    }
    ReleaseTestWindow();
    ReportAudioResult(result, family, kTestMpegPlay, key, code);
    FreeMessageArea();
    return true;
}

int32_t MPEGPlayTest::PlayClip(uint16_t* key, uint32_t* code) {
    MCIVideoDevice video;
    *code = video.Open(StationFile("vsldiag.mpg").c_str());
    if (*code != 0) {
        *key = kKeyOpenFailed;
        return 0;
    }
    PostStatusLineId(IDS_TESTING_MPEG, kAudioAllLevels, true);
    *code = video.Play(kMciPlayWait, false);
    if (*code != 0) {
        *key = kKeyPlayFailed;
        // The early return skips the Stop and Close below, so the opened device is closed here.
        video.Close();
        return 0;
    }
    video.Stop();
    video.Close();
    return 1;
}
