/*
 * Checks that the line out goes quiet while a headphone is in and sounds again once it is out. An
 * attempt runs two one-second rounds on the same devices, the first wanting silence and the second
 * wanting the tone. Between them either the relay board or the operator changes the headphone
 * state. The second round runs only if the first passed.
 */
#include "audio_headphone_mute.h"

#include <cmath>

#include "audio_ids.h"

namespace {

constexpr uint8_t kRelayHeadphoneOut = 64;

}  // namespace

bool HeadphoneMuteLineTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 65, 65, &ok);
    autoMute_ = AddCheck(IDS_P_AUTO_MUTE, IDS_T_AUTO_MUTE, 0, 0, &ok);
    AddFormatCombo(IDS_INV_STEREO, &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool HeadphoneMuteLineTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestHpMuteLine, .retries = &retries_, .between = PromptBetween(IDS_VERIFY_PLUX)});
}

void HeadphoneMuteLineTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    RecordFromLineIn(m);
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut}) m.SetVolume(kind, kVolumeRest);
    RouteOutputs();
}

void HeadphoneMuteLineTest::RestoreMixer() { RestoreLineLoop(Mixer()); }

int32_t HeadphoneMuteLineTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    const uint32_t format = Stereo() ? kFormatStereo : kFormatMono;
    AttemptDevices devices(Checked(direct_));
    if (!OpenAttempt(devices, window, {.clip = StationFile(kToneFile), .format = format}, code, key)) return 0;
    const bool automatic = Checked(autoMute_);
    bool fixture = false;
    if (automatic) {
        fixture = DetectRelayFixture(true);
        // Puts the relay in its starting state, so that the later write of kRelayHeadphoneOut
        // makes the change between the rounds.
        WriteRelay(fixture, kRelayPortA, 0);
    }
    // Both rounds differ only in whether the tone is wanted and which key reports the opposite.
    auto round = [&](uint16_t notMet, bool wantTone) {
        return PlayAndRecord(devices, {.ms = kSecondMs, .measure = [&] { return Judged(wantTone, notMet); }}, code);
    };
    uint16_t failed = round(kKeyNotMuted, false);
    if (!failed) {
        if (automatic) WriteRelay(fixture, kRelayPortA, kRelayHeadphoneOut);
        else PromptOkId(IDS_REMOVE_PLUX_HEADPHONE);
        // The recorder is reopened for a new capture and the player rewound; without the rewind
        // the finished clip would stay silent and the second round could not hear the tone.
        devices.Recorder().Close();
        devices.OpenRecorder(format);
        devices.Player().Rewind();
        failed = round(kKeyNotHeard, true);
    }
    if (failed) {
        *key = failed;
        return 0;
    }
    return 1;
}
