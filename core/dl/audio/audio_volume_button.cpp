/*
 * Asks the operator to press the volume buttons and checks that the master volume moves away from
 * the end of the range it was set to. Execute repeats TestButtons until it passes, the retries are
 * used up or a stop is requested, then sets the volume to its rest level and reports the last
 * result.
 */
#include "audio_volume_button.h"

#include <algorithm>

#include "audio_ids.h"

bool MixerVolumeButtonTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool MixerVolumeButtonTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    int32_t result = 0, failed = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    do {
        result = TestButtons(&key, &code);
        if (result == 0) ++failed;
        // A stop request replaces even a pass, and -1 ends the loop and is reported as aborted.
        if (CheckTerminate()) result = -1;
    } while (result == 0 && failed <= retries);
    Mixer().SetVolume(kLineOutput, kVolumeRest);
    ReportAudioResult(result, family, kTestVolumeButton, key, code);
    FreeMessageArea();
    return true;
}

int32_t MixerVolumeButtonTest::TestButtons(uint16_t* key, uint32_t* code) {
    AudioMixer& m = Mixer();
    // Sets the master volume and shows what it reads back.
    auto start_from = [&](uint32_t value) {
        *code = m.SetVolume(kLineOutput, value);
        uint32_t now = 0;
        m.GetVolume(kLineOutput, &now);
        PostDetail("InitVolume = %x", now);
        if (*code != 0) *key = kKeySetVolume;
        return *code == 0;
    };
    auto pressed = [&](uint32_t prompt, uint32_t* value) {
        PromptOkId(prompt);
        *code = m.GetVolume(kLineOutput, value);
        if (*code != 0) {
            *key = kKeyGetVolume;
            return false;
        }
        PostDetail("TestVolume= %x", *value);
        return true;
    };
    PostStatusLineId(IDS_VOLUME_UP_BUTTON, kAudioAllLevels, true);
    // Starting at the bottom leaves room for the up button to show; any nonzero reading afterwards
    // passes.
    if (!start_from(0)) return 0;
    uint32_t value = 0;
    bool up = pressed(IDS_PRESS_VOLUME_UP, &value);
    if (up && value == 0) {
        *key = kKeyVolumeUp;
        up = false;
    }
    PostStatusLineId(IDS_VOLUME_DOWN_BUTTON, kAudioAllLevels, true);
    if (!up) return 0;
    // The down button starts from full volume for the same reason, and any other reading passes.
    if (!start_from(0xFFFFFFFFu)) return 0;
    if (!pressed(IDS_PRESS_VOLUME_DOWN, &value)) return 0;
    if (value == 0xFFFFFFFFu) {
        *key = kKeyVolumeDown;
        return 0;
    }
    return 1;
}
