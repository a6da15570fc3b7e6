/*
 * Plays a tone at three volume settings, records it through the loop-back and checks that the
 * measured level does not drop from one step to the next. SetUpMixer picks the line whose volume
 * is stepped, RunAttempt plays and records each step, and CheckVolumeStep compares its level with
 * the one kept from the step before.
 */
#include "audio_volume_loopback_mic.h"

#include <algorithm>
#include <cmath>

#include "audio_ids.h"

bool VolumeLoopbackToMicTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    masterVolume_ = AddCheck(IDS_P_MASTER_VOLUME, IDS_T_MASTER_VOLUME, 1, 1, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 60, 60, &ok);
    userPrompt_ = AddEdit(IDS_P_USER_PROMPT, IDS_T_USER_PROMPT, kConnectPrompt, &ok);
    AddSourceCombo(true, &ok);
    AddFormatCombo(IDS_T_STEREO, &ok);
    AddRelayCombo(&ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool VolumeLoopbackToMicTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestVolumeLpbkMic, .retries = &retries_, .between = PromptBetween(userPrompt_)});
}

void VolumeLoopbackToMicTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineRecording, kVolumeRest);
    if (const uint32_t source = RecordFromSource()) volumeLine_ = source;
    // The master volume box takes precedence over the record source's line, so this check has to
    // come second.
    if (Checked(masterVolume_)) volumeLine_ = kLineOutput;
    SetRelay(false);
    RouteOutputs();
}

void VolumeLoopbackToMicTest::RestoreMixer() {
    ResetRelay();
    AudioMixer& m = Mixer();
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut, kLineRecording, kLineMicIn, kLineLineIn, kLineCdIn,
                          kLineAuxIn})
        m.SetVolume(kind, kVolumeRest);
    RestoreMicRecording(true);
}

int32_t VolumeLoopbackToMicTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    const AttemptOpening opening{.clip = StationFile(kToneFile), .format = GetRecordFormat()};
    // The minimum power serves as the level before the first step, for both channels. It is set
    // again for each attempt, so levels from a failed attempt do not carry over.
    previousL_ = previousR_ = Value(minPower_, 60);
    // Every volume step is an attempt of its own devices.
    for (int i = 0; i < 3; ++i) {
        AttemptDevices devices(Checked(direct_));
        if (!OpenAttempt(devices, window, opening, code, key)) return 0;
        // Set once the devices are open and before playing, so the whole recording is made at this
        // step's volume.
        Mixer().SetVolume(volumeLine_, kVolumeSteps[i]);
        const uint16_t failed = PlayAndRecord(
            devices, {.ms = kRecordMs, .measure = [&]() -> uint16_t { return CheckVolumeStep() ? 0 : kKeyLowSignal; }},
            code);
        // The player is rewound after a failed recording or measurement too, but not when playing
        // itself failed.
        if (failed != kKeyUnableToPlay) devices.Player().Rewind();
        if (failed) {
            *key = failed;
            return 0;
        }
    }
    return 1;
}

bool VolumeLoopbackToMicTest::CheckVolumeStep() {
    bool pass = true;
    double left = 0, right = 0;
    if (Mono()) {
        left = ToneLevel(kTone, 1, 0);
        // An equal level passes: with a minimum of 60, levels of 62, 70 and 70 pass, while 62
        // followed by 61 fails the second step.
        pass = left >= previousL_;
        previousL_ = left;
    } else if (Stereo()) {
        // Stereo samples alternate, so a stride of 2 starting at 0 or 1 picks out one channel.
        left = ToneLevel(kTone, 2, 0);
        right = ToneLevel(kTone, 2, 1);
        pass = left >= previousL_ && right >= previousR_;
        previousL_ = left;
        previousR_ = right;
    }
    PostDetail("One Channel(L) DB: %s", Decimals(left).c_str());
    // For a mono recording this line shows 0, as the right level is not measured.
    PostDetail("One Channel(R) DB: %s", Decimals(right).c_str());
    return pass;
}
