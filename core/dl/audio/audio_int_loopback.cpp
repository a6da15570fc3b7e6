/*
 * Plays a tone clip through the output, records it from the line or microphone input, and judges
 * the level measured at kLoopFrequency. CreateTestRecord builds the controls whose values the
 * other methods read, and Execute hands the retry count and the step between attempts to
 * RunMeasurement. SetUpMixer has to run before RunAttempt, because it chooses loop_, the input
 * that RunAttempt later mutes for the noise pass. RunAttempt makes one or two calls to RunLoop,
 * and noiseFailed_ carries a failed second call back to the callback given by Execute.
 */
#include "audio_int_loopback.h"

#include <cmath>

#include "audio_ids.h"

namespace {

constexpr const char* kLoopTone = "940M208L.WAV";
constexpr double kLoopFrequency = 940;
constexpr uint8_t kRelayHpLoCombo = 5;

}  // namespace

bool IntLoopbackToLineTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    toMic_ = AddCheck(IDS_P_LPBK_TO_MIC, IDS_T_LPBK_TO_MIC, 0, 0, &ok);
    noiseTest_ = AddCheck(IDS_P_LPBK_NOISE, IDS_T_NOISE_TEST, 0, 0, &ok);
    maxPower_ = AddSpin(IDS_P_MAX_POWER, IDS_T_MAX_POWER, 30, 300, 140, 140, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 65, 65, &ok);
    mainVol_ = AddSpin(IDS_P_MAIN_VOLUME, IDS_T_MAIN_VOLUME, 0, 15, 7, 7, &ok);
    waveVol_ = AddSpin(IDS_P_WAVE_VOLUME, IDS_T_WAVE_VOLUME, 0, 15, 7, 7, &ok);
    inVol_ = AddSpin(IDS_P_INPUT_VOLUME, IDS_T_INPUT_VOLUME, 0, 15, 7, 7, &ok);
    noiseLevel_ = AddSpin(IDS_P_NOISE_LEVEL, IDS_T_NOISE_LEVEL, 0, 100, 0, 0, &ok);
    userPrompt_ = AddEdit(IDS_P_USER_PROMPT, IDS_T_USER_PROMPT, "Connect the PLUX to the unit", &ok);
    removePlux_ = AddCheck(IDS_P_REMOVE_PLUX, IDS_T_REMOVE_PLUX, 1, 1, &ok);
    removePrompt_ = AddEdit(IDS_P_REMOVE_PROMPT, IDS_T_REMOVE_PROMPT, "Disconnect the PLUX from the unit", &ok);
    AddCombo(IDS_P_RELAY, IDS_T_RELAY, {{IDS_P_NA, IDS_T_NA, true}, {IDS_P_HP_LO_COMBO, IDS_T_HP_LO_COMBO, false}},
             &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool IntLoopbackToLineTest::Execute(plat::Window window, int32_t recordNumber) {
    // Cleared here because the object keeps the flag, and a failure left from an earlier run would
    // stop the retries of this one.
    noiseFailed_ = false;
    const std::function<bool()> prompt = PromptBetween(userPrompt_);
    // A failed noise check ends the test: the loop is not retried.
    return RunMeasurement(window, recordNumber,
                          {.test = kTestIntLoopback,
                           .retries = &retries_,
                           .between = [&] { return !noiseFailed_ && prompt(); }});
}

void IntLoopbackToLineTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    loop_ = Checked(toMic_) ? kLineMicIn : kLineLineIn;
    // The input not in use is deselected and muted below so that it adds nothing to the recording.
    const uint32_t other = loop_ == kLineMicIn ? kLineLineIn : kLineMicIn;
    m.SelectRecordSourceByName(loop_, 1);
    m.SelectRecordSourceByName(other, 0);
    m.SetMute(loop_, 0);
    m.SetMute(other, 1);
    m.SetVolume(loop_, PackedVolume(Value(inVol_, 7)));
    m.SetVolume(kLineOutput, PackedVolume(Value(mainVol_, 7)));
    m.SetVolume(kLineWaveOut, PackedVolume(Value(waveVol_, 7)));
    m.SetVolume(kLineLineOut, kVolumeRest);
    RouteOutputs();
    if (ItemSelected("HpLoCombo")) {
        fixture_ = DetectRelayFixture(true);
        WriteRelay(fixture_, kRelayPortA, kRelayHpLoCombo);
        relaySet_ = true;
    }
}

void IntLoopbackToLineTest::RestoreMixer() {
    RestoreLineLoop(Mixer());
    ResetRelay();
    if (Checked(removePlux_)) PromptOk(removePrompt_ ? removePrompt_->GetText() : "");
}

int32_t IntLoopbackToLineTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    int32_t result = RunLoop(window, false, code, key);
    // The noise pass needs a passed signal first: silence on a loop that carries no tone would
    // prove nothing.
    if (result == 1 && Checked(noiseTest_)) {
        Mixer().SelectRecordSourceByName(loop_, 0);
        Mixer().SetMute(loop_, 1);
        result = RunLoop(window, true, code, key);
        // RunLoop also returns 0 when a device fails to open or play, so such a failure in the
        // noise pass stops the retries too.
        noiseFailed_ = result == 0;
    }
    return result;
}

int32_t IntLoopbackToLineTest::RunLoop(plat::Window window, bool noise, uint32_t* code, uint16_t* key) {
    AttemptDevices devices(Checked(direct_));
    if (!OpenAttempt(devices, window, {.clip = StationFile(kLoopTone), .format = kFormatMono}, code, key)) return 0;
    auto measure = [&]() -> uint16_t {
        double power = 0;
        const double level = ToneLevel(kLoopFrequency, 1, 0, 0, &power);
        PostStatusTty(("Total Power: " + Decimals(power)).c_str(), kAudioDeveloperLevel);
        PostToneLevel(level);
        // The limit itself passes: with a noise level of 20, 20 is accepted and 20.5 gives
        // kKeyHighNoise.
        if (noise) return level <= Value(noiseLevel_, 0) ? 0 : kKeyHighNoise;
        const int32_t minPwr = Value(minPower_, 65);
        PostDetail("Pass Level %d", minPwr);
        // The lower limit is included and the upper is not: with 65 and 140, a level of 65 passes
        // while 64.9 and 140 both give kKeyLowSignal.
        return level >= minPwr && level < Value(maxPower_, 140) ? 0 : kKeyLowSignal;
    };
    const uint16_t failed = PlayAndRecord(devices, {.ms = kSecondMs, .measure = measure}, code);
    if (failed) *key = failed;
    return failed ? 0 : 1;
}
