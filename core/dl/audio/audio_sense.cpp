/*
 * Checks one jack's sense bit with the plug in and then pulled out, as described by the SenseSpec.
 * Execute repeats CheckSense until it passes, the retries run out or the run is terminated.
 */
#include "audio_sense.h"

#include "audio_ids.h"
#include "zvx_util.h"

bool SenseTestBase::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_TEST_REPEATS, 0, 5, 1, 1, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool SenseTestBase::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    int32_t result = 0;
    uint16_t key = 0;
    for (int32_t n = 0; n <= retries && result == 0; ++n) {
        ReportProgress(n, 0, retries + 1);
        result = CheckSense(&key);
        if (CheckTerminate()) result = -1;
    }
    ReportAudioResult(result, family, spec_.testKey, key, 0);
    FreeMessageArea();
    return true;
}

int32_t SenseTestBase::CheckSense(uint16_t* key) {
    PostStatusLineId(IDS_SENSE_PRESENCE, kAudioAllLevels, true);
    // The flag lives outside the object, so a presence failure makes the next attempt, or the next
    // run, ask for the plug first.
    if (*presenceFailed_) PromptOkId(spec_.connect);
    uint8_t sense = 0;
    // A nonzero return means no byte could be read, which gets its own key instead of counting as
    // a clear bit.
    if (ReadAudioSenseByteEx(&sense)) {
        *key = spec_.unsupported;
        return 0;
    }
    PostDetail(spec_.presenceFormat, sense, sense & spec_.bit);
    if (!(sense & spec_.bit)) {
        *presenceFailed_ = true;
        *key = spec_.presence;
        return 0;
    }
    *presenceFailed_ = false;
    PostStatusLineId(IDS_SENSE_ABSENCE, kAudioAllLevels, true);
    PromptOkId(spec_.disconnect);
    if (ReadAudioSenseByteEx(&sense)) {
        *key = spec_.unsupported;
        return 0;
    }
    PostDetail(spec_.absenceFormat, sense, sense & spec_.bit);
    if (sense & spec_.bit) {
        *key = spec_.absence;
        return 0;
    }
    return 1;
}
