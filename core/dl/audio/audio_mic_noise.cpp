/*
 * Records the microphone or the line input for kMicNoiseMs while nothing plays, and lets
 * CheckNoisePower judge the recording against the power parameter. SetUpMixer opens the chosen
 * input and the main output fully, RunAttempt makes and judges one recording, and RestoreMixer
 * goes back to the microphone as source whichever input was tested.
 */
#include "audio_mic_noise.h"

#include <cmath>

#include "audio_ids.h"

namespace {

constexpr uint32_t kMicNoiseMs = 4000;

}  // namespace

bool MicNoiseTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    lineNoise_ = AddCheck(IDS_P_LINE_NOISE, IDS_T_LINE_NOISE, 0, 0, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 55, 55, &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical, false);
}

bool MicNoiseTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestMicNoise, .retries = &retries_, .between = PromptBetween(IDS_VERIFY_MIC_CONNECTED)});
}

void MicNoiseTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    const uint32_t input = Checked(lineNoise_) ? kLineLineIn : kLineMicIn;
    // The input not under test is deselected and muted below, so that its noise does not add to
    // the one measured.
    const uint32_t other = input == kLineMicIn ? kLineLineIn : kLineMicIn;
    m.SelectRecordSourceByName(input, 1);
    m.SelectRecordSourceByName(other, 0);
    m.SetMute(other, 1);
    m.SetMute(input, 0);
    // All bits set is full scale in both 16-bit halves, so both channels of the input are at their
    // maximum.
    m.SetVolume(input, 0xFFFFFFFFu);
    m.SelectRecordSourceByName(kLineCdIn, 0);
    m.SetVolume(kLineOutput, 0xFFFFFFFFu);
    m.SetMute(kLineOutput, 0);
}

void MicNoiseTest::RestoreMixer() {
    AudioMixer& m = Mixer();
    m.SelectRecordSourceByName(kLineMicIn, 1);
    m.SelectRecordSourceByName(kLineLineIn, 0);
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineMicIn, kVolumeRest);
}

// The window stays unused and an empty one goes to OpenAttempt, because there is no player to
// attach to it. For the same reason the recording below is started with play set to false.
int32_t MicNoiseTest::RunAttempt(plat::Window, uint32_t* code, uint16_t* key) {
    // Nothing plays: the attempt has a recorder only.
    AttemptDevices devices(nullptr, MakeRecorder(Checked(direct_)));
    // This attempt's own open and recording decide (the result kept from
    // an earlier attempt says nothing about this one).
    if (!OpenAttempt(devices, plat::Window{}, {.format = kFormatMono, .recorderFails = nullptr}, code, key)) return 0;
    const uint16_t failed =
        PlayAndRecord(devices,
                      {.ms = kMicNoiseMs,
                       .play = false,
                       .recorded = [&](uint32_t*) { devices.Recorder().Close(); },
                       .verifying = IDS_VERIFYING_RMS,
                       .measure = [&]() -> uint16_t {
                           return CheckNoisePower(Recording(), RecordingLength(), Value(minPower_, 55)) ? 0
                                                                                                       : kKeyLowSignal;
                       }},
                      code);
    // *key is written on failure only, so a passing attempt leaves the caller's value alone.
    if (failed) *key = failed;
    return failed ? 0 : 1;
}
