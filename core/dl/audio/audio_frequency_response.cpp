/*
 * Measures how evenly the audio loop carries different pitches. An attempt plays four tone files
 * one after another, records half a second of each and has the level taken at that tone's
 * frequency. The lowest and highest levels seen so far are kept per channel in members that each
 * attempt resets, so every new tone is judged together with those before it. The first open,
 * recording or level failure ends the attempt, and the extremes are logged either way.
 */
#include "audio_frequency_response.h"

#include <cmath>

#include "audio_ids.h"

namespace {

constexpr uint32_t kHalfSecondMs = 500;
// Paired by index with kResponseFiles: the level is taken at the frequency in the same position as
// the file played, so both lists must change together.
constexpr double kResponseFrequencies[5] = {500, 1000, 2500, 5000, 10000};
constexpr const char* kResponseFiles[5] = {"500M208L.WAV", "1KM208L.WAV", "2K5M208L.WAV", "5KM208L.WAV",
                                            "10KM208L.WAV"};

}  // namespace

bool FrequencyResponseTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 60, 60, &ok);
    extFreq_ = AddCheck(IDS_P_EXT_FREQ, IDS_T_EXT_FREQ, 1, 1, &ok);
    dynamicPower_ = AddSpin(IDS_P_DYNAMIC_POWER, IDS_T_DYNAMIC_POWER, 0, 80, 10, 10, &ok);
    userPrompt_ = AddEdit(IDS_P_USER_PROMPT, IDS_T_USER_PROMPT, "Connect the equipment appropriately", &ok);
    AddSourceCombo(false, &ok);
    AddFormatCombo(IDS_INV_STEREO, &ok);
    AddRelayCombo(&ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool FrequencyResponseTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestFrequency, .retries = &retries_, .between = PromptBetween(userPrompt_)});
}

void FrequencyResponseTest::SetUpMixer() {
    // Any source other than Mic or Line gets no recording line selected here.
    AudioMixer& m = Mixer();
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineRecording, kVolumeRest);
    if (ItemSelected("Mic")) {
        RecordFromMic(false);
        m.SetVolume(kLineMicIn, kVolumeRest);
    } else if (ItemSelected("Line")) {
        RecordFromLineIn(m);
    }
    SetRelay(false);
    RouteOutputs();
}

void FrequencyResponseTest::RestoreMixer() {
    ResetRelay();
    RestoreMicRecording(false);
    // The lines are left at the shared rest level, not at levels saved before the test.
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut, kLineRecording}) Mixer().SetVolume(kind, kVolumeRest);
}

int32_t FrequencyResponseTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    const uint32_t format = Stereo() ? kFormatStereo : kFormatMono;
    minLevel_ = Value(minPower_, 60);
    range_ = Value(dynamicPower_, 10);
    // The minimum starts high and the maximum low so that the first reading replaces both. They
    // are reset here because a retry must not inherit the extremes of a failed attempt.
    minL_ = minR_ = 200;
    maxL_ = maxR_ = 0;
    bool good = true;
    {
        AttemptDevices devices(Checked(direct_));
        // The recorder's open is not checked here: a recorder that did not
        // open fails the first recording.
        devices.Recorder().Close();
        devices.OpenRecorder(format);
        devices.Player().Close();
        // Four of the five tones are played: 1 kHz to 10 kHz with the extended option, 500 Hz to 5
        // kHz without it.
        const int first = Checked(extFreq_) ? 1 : 0;
        for (int i = first; i < first + 4; ++i) {
            *code = devices.OpenPlayer(window, StationFile(kResponseFiles[i]));
            if (*code != 0) {
                PostDetail("Open MCI Play File Error");
                *key = kKeyOpenFailed;
                good = false;
                break;
            }
            // Between tones the recorder is closed and reopened for a fresh capture, and the
            // player is closed because the next pass opens another file.
            const uint16_t failed = PlayAndRecord(devices,
                                                  {.ms = kHalfSecondMs,
                                                   .recorded =
                                                       [&](uint32_t*) {
                                                           devices.Recorder().Close();
                                                           devices.OpenRecorder(format);
                                                           devices.Player().Close();
                                                       },
                                                   .measure = [&] { return MeasureTone(kResponseFrequencies[i]); }},
                                                  code);
            if (failed) {
                *key = failed;
                good = false;
                break;
            }
        }
    }
    // Posted after a failure too, so the log shows how far the levels had spread when the attempt
    // stopped.
    PostDetail("Min(L) = %s", Decimals(minL_).c_str());
    PostDetail("Max(L) = %s", Decimals(maxL_).c_str());
    PostDetail("Min(R) = %s", Decimals(minR_).c_str());
    PostDetail("Max(R) = %s", Decimals(maxR_).c_str());
    PostDetail("Varies(L) = %s db", Decimals(maxL_ - minL_).c_str());
    PostDetail("Varies(R) = %s db", Decimals(maxR_ - minR_).c_str());
    return good ? 1 : 0;
}

uint16_t FrequencyResponseTest::MeasureTone(double frequency) {
    uint16_t key = 0;
    double left = 0, right = 0;
    if (Stereo()) {
        left = ToneLevel(frequency, 2, 0);
        right = ToneLevel(frequency, 2, 1);
        minL_ = std::min(minL_, left), maxL_ = std::max(maxL_, left);
        minR_ = std::min(minR_, right), maxR_ = std::max(maxR_, right);
        // Low signal is checked before spread, so it wins when both apply. With a minimum of 60
        // and a range of 10, left levels of 72, 70 and 61 pass the minimum, but 72 - 61 = 11 gives
        // the dynamic range key. A level of 59 would give the low signal key, although the spread
        // of 13 is also too wide. A spread of exactly 10 passes.
        if (minL_ < minLevel_ || minR_ < minLevel_) key = kKeyLowSignal;
        else if (maxL_ - minL_ > range_ || maxR_ - minR_ > range_) key = kKeyDynamicRange;
    } else {
        left = ToneLevel(frequency, 1, 0);
        minL_ = std::min(minL_, left), maxL_ = std::max(maxL_, left);
        // The same two limits in the same order, for the one recorded channel.
        if (minL_ < minLevel_) key = kKeyLowSignal;
        else if (maxL_ - minL_ > range_) key = kKeyDynamicRange;
    }
    PostDetail("One Channel(L) DB: %s", Decimals(left).c_str());
    PostDetail("One Channel(R) DB: %s", Decimals(right).c_str());
    return key;
}
