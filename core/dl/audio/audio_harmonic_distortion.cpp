/*
 * Measures how far the second harmonic lies below the tone that was played through the loop. An
 * attempt opens the devices, records the tone file and hands the recording to the analysis, which
 * first checks that the tone itself is strong enough and then compares the harmonic with it. Setup
 * brings the mixer lines to a common level before choosing the source and switching the relay;
 * restoring resets the relay first and ends at the same level.
 */
#include "audio_harmonic_distortion.h"

#include <algorithm>
#include <cmath>

#include "audio_ids.h"

bool HarmonicDistortionTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 60, 60, &ok);
    harmonic_ = AddSpin(IDS_P_HARMONIC, IDS_T_HARMONIC, 0, 100, 20, 20, &ok);
    channelDiff_ = AddSpin(IDS_P_CHANNEL_DIFF, IDS_T_CHANNEL_DIFF, 0, 100, 20, 20, &ok);
    userPrompt_ = AddEdit(IDS_P_USER_PROMPT, IDS_T_USER_PROMPT, kConnectPrompt, &ok);
    AddSourceCombo(true, &ok);
    AddFormatCombo(IDS_T_STEREO, &ok);
    AddCombo(IDS_P_RELAY, IDS_T_RELAY,
             {{IDS_P_NA, IDS_T_NA, true},
              {IDS_P_SPEAKER, IDS_T_SPEAKER, false},
              {IDS_P_AUTO_MUTE_HP, IDS_T_AUTO_MUTE_HP, false},
              {IDS_P_BOTH, IDS_T_BOTH, false},
              {IDS_P_HEADPHONE, IDS_T_HEADPHONE, false},
              {IDS_P_HP_LO_COMBO, IDS_T_HP_LO_COMBO, false}},
             &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool HarmonicDistortionTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestHarmonic, .retries = &retries_, .between = PromptBetween(userPrompt_)});
}

void HarmonicDistortionTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut, kLineRecording}) m.SetVolume(kind, kVolumeRest);
    RecordFromSource();
    SetRelay(true);
    RouteOutputs();
}

void HarmonicDistortionTest::RestoreMixer() {
    ResetRelay();
    AudioMixer& m = Mixer();
    RestoreMicRecording(true);
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut, kLineRecording}) m.SetVolume(kind, kVolumeRest);
}

int32_t HarmonicDistortionTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    // Lives for the whole attempt, so the player and recorder stay available to the callbacks
    // below.
    AttemptDevices devices(Checked(direct_));
    if (!OpenAttempt(devices, window, {.clip = StationFile(kToneFile), .format = GetRecordFormat()}, code, key))
        return 0;
    // The recorded step rewinds the player because a clip played to its end does not sound again
    // by itself.
    const uint16_t failed = PlayAndRecord(devices,
                                          {.ms = kRecordMs,
                                           .recorded = [&](uint32_t*) { devices.Player().Rewind(); },
                                           .measure = [&]() -> uint16_t {
                                               uint16_t k = 0;
                                               // Analyze answers 1 for a pass, while the measuring
                                               // step wants 0 for a pass or the failing key, so the
                                               // result is turned round here.
                                               return Analyze(&k) ? 0 : k;
                                           }},
                                          code);
    if (failed) *key = failed;
    return failed ? 0 : 1;
}

int32_t HarmonicDistortionTest::Analyze(uint16_t* key) {
    const double minPwr = Value(minPower_, 60), harDist = Value(harmonic_, 20), channelDiff = Value(channelDiff_, 20);
    PostDetail("Min Db= %s", Decimals(minPwr).c_str());
    PostDetail("HarmonicDistortion= %s", Decimals(harDist).c_str());
    PostDetail("ChannelDiff= %s", Decimals(channelDiff).c_str());
    double pl = 0, pr = 0, sl = 0, sr = 0;
    int32_t result = 1;
    // Sets key and result together, so a failure cannot be returned without its key.
    auto fail = [&](uint16_t k) {
        *key = k;
        result = 0;
    };
    if (Mono()) {
        pl = ToneLevel(kTone, 1, 0);
        if (pl < minPwr) {
            fail(kKeyLowSignal);
        } else {
            sl = ToneLevel(kSecondHarmonic, 1, 0);
            // The limit is the least distance allowed between tone and harmonic. With 20 set, a
            // tone at 72 and a harmonic at 55 are 17 apart and fail; exactly 20 passes.
            if (harDist > pl - sl) fail(kKeyHarmonicDistortion);
        }
    } else if (Stereo()) {
        pl = ToneLevel(kTone, 2, 0);
        pr = ToneLevel(kTone, 2, 1);
        // Unbalanced channels share the low signal key: 85 and 62 both clear a minimum of 60, but
        // their difference of 23 exceeds 20.
        if (pl < minPwr || pr < minPwr || std::fabs(pl - pr) > channelDiff) {
            fail(kKeyLowSignal);
        } else {
            sl = ToneLevel(kSecondHarmonic, 2, 0);
            sr = ToneLevel(kSecondHarmonic, 2, 1);
            if (harDist > pl - sl || harDist > pr - sr) fail(kKeyHarmonicDistortion);
        }
    }
    // A harmonic logged as 0 after a low signal failure was not measured, because that check comes
    // first.
    PostDetail("Primary(L)= %s", Decimals(pl).c_str());
    PostDetail("Secondary(L)= %s", Decimals(sl).c_str());
    PostDetail("Primary(R)= %s", Decimals(pr).c_str());
    PostDetail("Secondary(R)= %s", Decimals(sr).c_str());
    return result;
}
