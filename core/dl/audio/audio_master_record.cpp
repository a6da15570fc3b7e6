/*
 * Plays tones, records them through the loop and judges three things in turn: the level over three
 * volume steps, the spread over three more frequencies, and the distance from the 1 kHz tone down
 * to its second harmonic. SetUpMixer picks in volumeLine_ the line whose volume the steps move, so
 * it has to run before RunAttempt. The middle volume step supplies the primary levels and the
 * saved recording on which both later stages rest. A failed stage keeps the later ones from
 * running, and the key tells which one it was.
 */
#include "audio_master_record.h"

#include <algorithm>
#include <cmath>

#include "audio_ids.h"

namespace {

// The tones of the master record test's frequency steps.
constexpr double kFrequencies[4] = {500, 2500, 5000, 10000};
// Parallel to kFrequencies: one index picks both the file to play and the tone to measure, so
// index 1 plays "2K5M208L.WAV" and looks for 2500 Hz. The two arrays must keep the same order.
constexpr const char* kFrequencyFiles[4] = {"500M208L.WAV", "2K5M208L.WAV", "5KM208L.WAV", "10KM208L.WAV"};

}  // namespace

bool MasterRecordTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    masterVolume_ = AddCheck(IDS_P_MASTER_VOLUME, IDS_T_MASTER_VOLUME, 1, 1, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 60, 60, &ok);
    extFreq_ = AddCheck(IDS_P_EXT_FREQ, IDS_T_EXT_FREQ, 1, 1, &ok);
    dynamicPower_ = AddSpin(IDS_P_DYNAMIC_POWER, IDS_T_DYNAMIC_POWER, 0, 80, 10, 10, &ok);
    harmonic_ = AddSpin(IDS_P_HARMONIC, IDS_T_HARMONIC, 0, 100, 20, 20, &ok);
    userPrompt_ = AddEdit(IDS_P_USER_PROMPT, IDS_T_USER_PROMPT, kConnectPrompt, &ok);
    AddSourceCombo(false, &ok);
    AddFormatCombo(IDS_T_STEREO, &ok);
    AddRelayCombo(&ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool MasterRecordTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestMasterRecord, .retries = &retries_, .between = PromptBetween(userPrompt_)});
}

void MasterRecordTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineRecording, kVolumeRest);
    // The chosen input is opened and the other inputs handled here are shut, so that the loop is
    // recorded from one place. volumeLine_ follows the input for now.
    if (ItemSelected("Mic")) {
        RecordFromMic(false);
        m.SetVolume(kLineMicIn, kVolumeRest);
        volumeLine_ = kLineMicIn;
    } else if (ItemSelected("Line")) {
        m.SelectRecordSourceByName(kLineLineIn, 1);
        m.SelectRecordSourceByName(kLineMicIn, 0);
        m.SelectRecordSourceByName(kLineCdIn, 0);
        m.SetMute(kLineLineIn, 0);
        m.SetMute(kLineMicIn, 1);
        m.SetMute(kLineCdIn, 1);
        m.SetVolume(kLineLineIn, kVolumeRest);
        volumeLine_ = kLineLineIn;
    }
    // With the box ticked the volume steps move the main output instead, while the input stays at
    // the rest volume given above. This has to follow the input choice, which would otherwise
    // overwrite it.
    if (Checked(masterVolume_)) volumeLine_ = kLineOutput;
    SetRelay(false);
    RouteOutputs();
}

void MasterRecordTest::RestoreMixer() {
    ResetRelay();
    AudioMixer& m = Mixer();
    // Covers both possible inputs and the main output, so the line moved by the volume steps
    // returns to rest whichever one volumeLine_ named.
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut, kLineRecording, kLineMicIn, kLineLineIn, kLineCdIn})
        m.SetVolume(kind, kVolumeRest);
    RestoreMicRecording(false);
}

// Returns 1 when all three stages hold and 0 otherwise, with the reason in *key and a device
// error, if there is one, in *code.
int32_t MasterRecordTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    const uint32_t format = GetRecordFormat();
    const std::string tone = StationFile(kToneFile);
    minPwr_ = Value(minPower_, 60);
    AttemptDevices devices(Checked(direct_));
    if (!OpenAttempt(devices, window,
                     {.clip = tone,
                      .format = format,
                      .playerFirst = true,
                      .playerFails = "Open Play device fails",
                      .recorderFails = "Open Record device fails"},
                     code, key))
        return 0;
    // Starting from the minimum makes the stereo comparison enforce it too. With 60, the first
    // step must reach 60 on both channels and each later step at least the level before it: 62,
    // 70, 70 passes, while 62, 70, 69 fails at the third.
    previousL_ = previousR_ = minPwr_;
    // A recording kept from an earlier attempt must not be judged for harmonics in this one.
    primaryRecording_.clear();
    AudioMixer& m = Mixer();
    // Passes a failure key on to the caller; 0 means the step held and leaves *key as it was.
    auto fails = [&](uint16_t failed) {
        if (failed) *key = failed;
        return failed != 0;
    };
    bool holds = true;
    for (int i = 0; i < 3 && holds; ++i) {
        // On the first pass this closes the player that OpenAttempt opened, before the same tone
        // file is opened again. Later passes find it closed by the end of the loop.
        devices.Player().Close();
        *code = devices.OpenPlayer(window, tone);
        if (*code != 0) {
            PostDetail("Open volume file fails");
            *key = kKeyOpenFailed;
            holds = false;
            break;
        }
        // The volume is set after the file is opened and before it plays, so the whole recording
        // is made at one step.
        m.SetVolume(volumeLine_, kVolumeSteps[i]);
        const uint16_t failed = PlayAndRecord(
            devices, {.ms = kRecordMs, .measure = [&]() -> uint16_t { return CheckVolumeStep(i) ? 0 : kKeyVolumeSteps; }},
            code);
        // A recording made, analysed or not, starts the next one afresh.
        if (failed != kKeyUnableToPlay && failed != kKeyRecordFailed) {
            devices.Recorder().Close();
            devices.OpenRecorder(format);
            devices.Player().Rewind();
        }
        holds = !fails(failed);
        devices.Player().Close();
    }
    if (holds) {
        // The spread starts from the 1 kHz levels of the middle volume step, so the other tones
        // are compared with that tone as well as with one another.
        minL_ = maxL_ = primaryL_;
        minR_ = maxR_ = primaryR_;
        PostDetail("Freq default, (L) = %s", Decimals(primaryL_).c_str());
        PostDetail("Freq default, (R) = %s", Decimals(primaryR_).c_str());
        dynamic_ = Value(dynamicPower_, 10);
        // Back to the middle step, at which the primary levels were taken. At another volume the
        // spread would show the change in volume as well as the frequency response.
        m.SetVolume(volumeLine_, kVolumeSteps[1]);
        // Three of the four tones are played: 2500, 5000 and 10000 Hz with the box ticked (k = 1
        // to 3), 500, 2500 and 5000 Hz without it (k = 0 to 2).
        const int first = Checked(extFreq_) ? 1 : 0;
        for (int k = first; k < first + 3 && holds; ++k) {
            *code = devices.OpenPlayer(window, StationFile(kFrequencyFiles[k]));
            if (*code != 0) {
                PostDetail("Open freq file fails");
                *key = kKeyOpenFailed;
                holds = false;
                break;
            }
            holds = !fails(PlayAndRecord(devices,
                                         {.ms = kRecordMs,
                                          .recorded =
                                              [&](uint32_t*) {
                                                  devices.Recorder().Close();
                                                  devices.OpenRecorder(format);
                                              },
                                          .measure = [&]() -> uint16_t {
                                              return CheckFrequencyStep(k) ? 0 : kKeyFrequencySteps;
                                          }},
                                         code));
            devices.Player().Close();
        }
        // Runs after a failed tone too, and then replaces its key, so a weak signal is reported
        // ahead of a wide spread. The right channel counts in stereo only, since a mono recording
        // leaves its level at 0.
        if (minL_ < minPwr_ || (Stereo() && minR_ < minPwr_)) {
            *key = kKeyLowSignal;
            holds = false;
        }
        PostDetail("Min(L) = %s", Decimals(minL_).c_str());
        PostDetail("Max(L) = %s", Decimals(maxL_).c_str());
        PostDetail("Varies(L) = %s db", Decimals(maxL_ - minL_).c_str());
        PostDetail("Min(R) = %s", Decimals(minR_).c_str());
        PostDetail("Max(R) = %s", Decimals(maxR_).c_str());
        PostDetail("Varies(R) = %s db", Decimals(maxR_ - minR_).c_str());
        if (holds) {
            // CheckHarmonic compares against harDist_, so it is read before the call.
            harDist_ = Value(harmonic_, 20);
            if (!CheckHarmonic()) {
                *key = kKeyMasterHarmonic;
                holds = false;
            }
        }
    }
    return holds ? 1 : 0;
}

bool MasterRecordTest::CheckVolumeStep(int step) {
    bool pass = true;
    double left = 0, right = 0;
    if (Stereo()) {
        left = ToneLevel(kTone, 2, 0);
        right = ToneLevel(kTone, 2, 1);
        // Equal levels pass, so a loop that has reached its ceiling does not fail, but a drop on
        // either channel does.
        pass = left >= previousL_ && right >= previousR_;
        if (pass) {
            previousL_ = left;
            previousR_ = right;
            if (step == 1) primaryL_ = left, primaryR_ = right;
        }
        // Copied because the frequency steps make recordings of other tones, while CheckHarmonic
        // still needs this one.
        if (step == 1) primaryRecording_.assign(Recording(), Recording() + RecordingLength());
    } else if (Mono()) {
        previousL_ = minPwr_;
        left = ToneLevel(kTone, 1, 0);
        // Mono holds each step to the minimum alone and not to the step before: with a minimum of
        // 60, levels of 70 and then 65 pass here but would fail in stereo.
        pass = left >= minPwr_;
        previousL_ = left;
        if (step == 1) {
            // The right channel does not exist in mono, and its 0 keeps the posted figures
            // defined.
            primaryL_ = left, primaryR_ = 0;
            primaryRecording_.assign(Recording(), Recording() + RecordingLength());
        }
    }
    PostDetail("Volume %d, (L)= %s", step, Decimals(left).c_str());
    PostDetail("Volume %d, (R)= %s", step, Decimals(right).c_str());
    return pass;
}

bool MasterRecordTest::CheckFrequencyStep(int index) {
    const double f = kFrequencies[index];
    bool pass = true;
    double left = 0, right = 0;
    if (Stereo()) {
        left = ToneLevel(f, 2, 0);
        right = ToneLevel(f, 2, 1);
        minL_ = std::min(minL_, left), maxL_ = std::max(maxL_, left);
        minR_ = std::min(minR_, right), maxR_ = std::max(maxR_, right);
        // The extremes build up over the tones, so a step can fail because of an earlier one. With
        // a limit of 10 and a 1 kHz level of 70, tones at 66 and 75 give a spread of 9 and pass; a
        // third at 62 widens it to 13 and fails.
        pass = maxL_ - minL_ <= dynamic_ && maxR_ - minR_ <= dynamic_;
    } else if (Mono()) {
        left = ToneLevel(f, 1, 0);
        minL_ = std::min(minL_, left), maxL_ = std::max(maxL_, left);
        pass = maxL_ - minL_ <= dynamic_;
    }
    PostDetail("Freq %d, (L) = %s", index, Decimals(left).c_str());
    PostDetail("Freq %d, (R) = %s", index, Decimals(right).c_str());
    return pass;
}

bool MasterRecordTest::CheckHarmonic() {
    // The second harmonic of the 1 kHz tone is sought in the recording of
    // that tone: the last frequency step's recording holds another tone
    // and would pass any distortion.
    const uint8_t* bytes = primaryRecording_.data();
    const size_t length = primaryRecording_.size();
    // The two channels alternate in a stereo recording, so stride 2 from byte 0 reads the left one
    // and from byte 1 the right one. Mono reads every byte with stride 1.
    auto secondary = [&](size_t stride, size_t first) {
        return MeasureTonePower(bytes, length, kLoopbackRate, kSecondHarmonic, stride, first);
    };
    bool pass = true;
    double left = 0, right = 0;
    if (Stereo()) {
        left = secondary(2, 0);
        right = secondary(2, 1);
        // Stereo fails only when both channels fall short. With a required distance of 20,
        // distances of 25 and 12 pass, 15 and 12 fail. In mono a distance of exactly 20 passes.
        pass = !(harDist_ > primaryL_ - left && harDist_ > primaryR_ - right);
    } else if (Mono()) {
        left = secondary(1, 0);
        pass = primaryL_ - left >= harDist_;
    }
    PostDetail("Primary(L)= %s", Decimals(primaryL_).c_str());
    PostDetail("Secondary(L)= %s", Decimals(left).c_str());
    PostDetail("Primary(R)= %s", Decimals(primaryR_).c_str());
    PostDetail("Secondary(R)= %s", Decimals(right).c_str());
    return pass;
}
