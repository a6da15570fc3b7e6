/*
 * Runs audio tests that measure a recorded signal with cables or a relay fixture attached:
 * crosstalk, frequency response, grounding, muting, loopback and microphone noise. Each Execute
 * passes its test id, retries and a step between attempts to RunMeasurement, while the mixer
 * overrides hold the routing and RunAttempt makes one attempt. Apart from the ground check, which
 * only reads relay ports, attempts record through PlayAndRecord and judge the recording by its
 * level. An attempt returns 1 for a pass, or 0 with the reason in key.
 */
#include "fixture_tests.h"

#include <cmath>

#include "audio_ids.h"

namespace {

// RunLoop plays this file and measures at kLoopFrequency, so the two must change together.
constexpr const char* kLoopTone = "940M208L.WAV";
constexpr double kLoopFrequency = 940;
constexpr uint32_t kSecondMs = 1000, kHalfSecondMs = 500, kMicNoiseMs = 4000;
constexpr uint32_t kGroundSettleMs = 200;
constexpr size_t kMuteBytes = 1500;
constexpr uint8_t kRelayHpLoCombo = 5, kRelayGround = 8, kRelayHeadphoneOut = 64;
// The value 68 is 64 + 4, kRelayHeadphoneOut and kRelaySpeaker together, so a single write sets
// both.
constexpr uint8_t kRelaySpeaker = 4, kRelaySpeakerAutoMute = 68;

// Shares its index with kFrequencyFiles: a tone added here needs its file at the same position
// there.
constexpr double kFrequencies[5] = {500, 1000, 2500, 5000, 10000};
constexpr const char* kFrequencyFiles[5] = {"500M208L.WAV", "1KM208L.WAV", "2K5M208L.WAV", "5KM208L.WAV",
                                            "10KM208L.WAV"};

// The jack of each fault bit of 1293h, in the order they are checked.
struct GroundBit {
    uint8_t bit;
    uint16_t key;
};
// The first set bit in this order decides the key: a byte of 0x06 reports the headphone, not the
// microphone.
constexpr GroundBit kGroundBits[] = {
    {0x01, kKeyGroundLineIn}, {0x02, kKeyGroundHeadphone}, {0x04, kKeyGroundMic}, {0x08, kKeyGroundCdIn}};

// The line input as the only recording source, unmuted at the rest volume.
void RecordFromLineIn(AudioMixer& m) {
    // The microphone and CD inputs are deselected and muted as well, so that neither adds to the
    // recorded level.
    m.SelectRecordSourceByName(kLineMicIn, 0);
    m.SelectRecordSourceByName(kLineCdIn, 0);
    m.SelectRecordSourceByName(kLineLineIn, 1);
    m.SetMute(kLineLineIn, 0);
    m.SetMute(kLineMicIn, 1);
    m.SetMute(kLineCdIn, 1);
    m.SetVolume(kLineLineIn, kVolumeRest);
}

// What the crosstalk, mute and internal loopback tests leave behind.
void RestoreLineLoop(AudioMixer& m) {
    // Sets fixed values instead of saved ones: the microphone becomes the recording source again,
    // and the line input and line output are muted. Changes made to these lines before the test
    // are not brought back.
    m.SelectRecordSourceByName(kLineMicIn, 1);
    m.SelectRecordSourceByName(kLineLineIn, 0);
    m.SelectOutputSource(kLineLineOut, 0);
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineIn, kLineLineOut}) m.SetVolume(kind, kVolumeRest);
    m.SetMute(kLineLineIn, 1);
    m.SetMute(kLineLineOut, 1);
    m.SetMute(kLineMicIn, 0);
}

}  // namespace

// --- fidelity crosstalk -------------------------------------------------------------------

bool FidelityCrosstalkTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    // The defaults of 65 and 10 appear again as fallbacks in the Value calls of Round and
    // RunAttempt, so both places change together.
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 65, 65, &ok);
    balance_ = AddSpin(IDS_P_BALANCE, IDS_T_BALANCE, 0, 100, 10, 10, &ok);
    crosstalk_ = AddSpin(IDS_P_CROSSTALK, IDS_T_CROSSTALK, 0, 100, 10, 10, &ok);
    AddCombo(IDS_P_RELAY, IDS_T_RELAY, {{IDS_P_NA, IDS_T_NA, true}, {IDS_P_HP_LO_COMBO, IDS_T_HP_LO_COMBO, false}},
             &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical, 0);
}

bool FidelityCrosstalkTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestCrosstalk, .retries = &retries_, .between = PromptBetween(IDS_VERIFY_PLUX)});
}

void FidelityCrosstalkTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    RecordFromLineIn(m);
    m.SetMute(kLineCdIn, 1);
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineWaveOut, kVolumeRest);
    RouteOutputs();
    SetRelay(false);
}

void FidelityCrosstalkTest::RestoreMixer() {
    RestoreLineLoop(Mixer());
    ResetRelay();
}

bool FidelityCrosstalkTest::Round(AttemptDevices& devices, bool first, double* left, double* right, uint32_t* code,
                                  uint16_t* key) {
    // Setting a volume sets every recording source alike: the line input
    // gets both channels back, or the channel to be heard would be silenced.
    Mixer().SetVolume(kLineLineOut, first ? 0x77770000u : 0x00007777u);
    Mixer().SetVolume(kLineLineIn, kVolumeRest);
    // The first round uses the recorder that came with the attempt and closes it after recording,
    // so the second round has to open another.
    if (!first) {
        *code = devices.OpenRecorder(kFormatStereo);
        if (*code != 0) {
            *key = kKeyUnableToPlay;
            return false;
        }
    }
    const uint16_t failed = PlayAndRecord(devices,
                                          {.ms = kSecondMs,
                                           .recorded =
                                               [&](uint32_t* recorded) {
                                                   // The recorder is finished before the levels are
                                                   // taken, and the rewind lets the next round start at
                                                   // the beginning of the tone. The rewind's code is
                                                   // stored only when recording gave 0, so an earlier
                                                   // error is not overwritten.
                                                   devices.Recorder().Close();
                                                   const uint32_t rewind = devices.Player().Rewind();
                                                   if (*recorded == 0) *recorded = rewind;
                                               },
                                           .measure = [&]() -> uint16_t {
                                               *left = ToneLevel(kTone, 2, 0);
                                               PostToneLevel(*left);
                                               *right = ToneLevel(kTone, 2, 1);
                                               PostToneLevel(*right);
                                               // The driven channel must come back on the other
                                               // input channel.
                                               return (first ? *right : *left) < Value(minPower_, 65) ? kKeyLowSignal
                                                                                                      : 0;
                                           }},
                                          code);
    if (failed) *key = failed;
    return failed == 0;
}

int32_t FidelityCrosstalkTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    // The first round fills l1 and r1, the second l2 and r2. The driven signal is expected on the
    // opposite input, so r1 and l2 are the two strong returns.
    double l1 = 0, r1 = 0, l2 = 0, r2 = 0;
    {
        // The inner block ends the devices' life before the levels are compared, as nothing below
        // needs them.
        AttemptDevices devices(Checked(direct_));
        if (!OpenAttempt(devices, window, {.clip = StationFile(kToneFile), .format = kFormatStereo}, code, key))
            return 0;
        if (!Round(devices, true, &l1, &r1, code, key) || !Round(devices, false, &l2, &r2, code, key)) return 0;
    }
    uint16_t failed = 0;
    // Compares the two driven returns: levels of 70 and 62 differ by 8 and stay within a limit of
    // 10, while 70 and 58 differ by 12 and fail.
    const double balance = std::fabs(r1 - l2);
    if (balance > Value(balance_, 10)) failed = kKeyBalance;
    PostDetail("Balance: %s", Decimals(balance).c_str());
    const double right = std::fabs(l1 - r1), left = std::fabs(r2 - l2);
    const int32_t limit = Value(crosstalk_, 10);
    if (right > limit || left > limit) failed = kKeyCrosstalk;
    PostDetail("Crosstalk(R): %s", Decimals(right).c_str());
    PostDetail("Crosstalk(L): %s", Decimals(left).c_str());
    // The return waits until here so that the details are posted for a failed attempt too.
    if (failed) {
        *key = failed;
        return 0;
    }
    return 1;
}

// --- frequency response -------------------------------------------------------------------

bool FrequencyResponseTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    // The defaults of 60 here and 10 for the dynamic range are repeated as fallbacks in
    // RunAttempt.
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 60, 60, &ok);
    extFreq_ = AddCheck(IDS_P_EXT_FREQ, IDS_T_EXT_FREQ, 1, 1, &ok);
    dynamicPower_ = AddSpin(IDS_P_DYNAMIC_POWER, IDS_T_DYNAMIC_POWER, 0, 80, 10, 10, &ok);
    userPrompt_ = AddEdit(IDS_P_USER_PROMPT, IDS_T_USER_PROMPT, "Connect the equipment appropriately", &ok);
    AddSourceCombo(false, &ok);
    AddFormatCombo(IDS_INV_STEREO, &ok);
    AddRelayCombo(&ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical, 0);
}

bool FrequencyResponseTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestFrequency, .retries = &retries_, .between = PromptBetween(userPrompt_)});
}

void FrequencyResponseTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineRecording, kVolumeRest);
    // If neither item is selected, this step leaves the recording source as it was.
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
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut, kLineRecording}) Mixer().SetVolume(kind, kVolumeRest);
}

int32_t FrequencyResponseTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    const uint32_t format = Stereo() ? kFormatStereo : kFormatMono;
    // Both limits are read once per attempt and kept in members, because MeasureTone compares
    // every tone with them.
    minLevel_ = Value(minPower_, 60);
    range_ = Value(dynamicPower_, 10);
    // A first level between 0 and 200 replaces both start values, so the spread begins at zero.
    // Setting them for each attempt keeps an earlier attempt's bad tone out of this one.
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
        // Four neighbouring tones out of five are played: 500 to 5000 when unchecked, 1000 to
        // 10000 when checked. The highest index is 1 + 3 = 4, the last entry.
        const int first = Checked(extFreq_) ? 1 : 0;
        for (int i = first; i < first + 4; ++i) {
            *code = devices.OpenPlayer(window, StationFile(kFrequencyFiles[i]));
            // An open failure stops the series but not the method, so the details below are still
            // posted.
            if (*code != 0) {
                PostDetail("Open MCI Play File Error");
                *key = kKeyOpenFailed;
                good = false;
                break;
            }
            const uint16_t failed = PlayAndRecord(devices,
                                                  {.ms = kHalfSecondMs,
                                                   .recorded =
                                                       [&](uint32_t*) {
                                                           // Every tone gets a recorder of its own, made ready
                                                           // here for the next turn. The player is closed
                                                           // because the next turn opens a different file.
                                                           devices.Recorder().Close();
                                                           devices.OpenRecorder(format);
                                                           devices.Player().Close();
                                                       },
                                                   .measure = [&] { return MeasureTone(kFrequencies[i]); }},
                                                  code);
            if (failed) {
                *key = failed;
                good = false;
                break;
            }
        }
    }
    // Posted after a failure as well. In mono the right side is not measured and shows its start
    // values, 200 and 0.
    PostDetail("Min(L) = %s", Decimals(minL_).c_str());
    PostDetail("Max(L) = %s", Decimals(maxL_).c_str());
    PostDetail("Min(R) = %s", Decimals(minR_).c_str());
    PostDetail("Max(R) = %s", Decimals(maxR_).c_str());
    PostDetail("Varies(L) = %s db", Decimals(maxL_ - minL_).c_str());
    PostDetail("Varies(R) = %s db", Decimals(maxR_ - minR_).c_str());
    return good ? 1 : 0;
}

// Adds one tone to the attempt's running minimum and maximum and judges those, not the tone alone.
// With a range of 10, levels of 70, 64 and 75 pass twice and fail at the third, since 75 - 64 is
// 11.
uint16_t FrequencyResponseTest::MeasureTone(double frequency) {
    uint16_t key = 0;
    double left = 0, right = 0;
    if (Stereo()) {
        left = ToneLevel(frequency, 2, 0);
        right = ToneLevel(frequency, 2, 1);
        minL_ = std::min(minL_, left), maxL_ = std::max(maxL_, left);
        minR_ = std::min(minR_, right), maxR_ = std::max(maxR_, right);
        // A low level goes before a wide spread: when both apply, the key is kKeyLowSignal. One
        // weak channel is enough to fail.
        if (minL_ < minLevel_ || minR_ < minLevel_) key = kKeyLowSignal;
        else if (maxL_ - minL_ > range_ || maxR_ - minR_ > range_) key = kKeyDynamicRange;
    } else {
        // In mono, right stays 0 and is still posted below as the second channel.
        left = ToneLevel(frequency, 1, 0);
        minL_ = std::min(minL_, left), maxL_ = std::max(maxL_, left);
        if (minL_ < minLevel_) key = kKeyLowSignal;
        else if (maxL_ - minL_ > range_) key = kKeyDynamicRange;
    }
    PostDetail("One Channel(L) DB: %s", Decimals(left).c_str());
    PostDetail("One Channel(R) DB: %s", Decimals(right).c_str());
    return key;
}

// --- ground check -------------------------------------------------------------------------

bool GroundCheckTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    muteCdOut_ = AddCheck(IDS_P_MUTE_CD_OUT, IDS_T_MUTE_CD_OUT, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical, 1);
}

bool GroundCheckTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestGround,
                           .retries = &retries_,
                           .between =
                               [this] {
                                   // Unattended runs skip the prompt and simply try again.
                                   if (IsInteractive()) PromptOkId(IDS_VERIFY_ALL_CONNECTED);
                                   return true;
                               },
                           .deviceResult = false});
}

void GroundCheckTest::SetUpMixer() {
    // Without the check box the mixer is left untouched.
    if (!Checked(muteCdOut_)) return;
    Mixer().SetMute(kLineCdOut, 1);
    Mixer().SelectOutputSource(kLineCdOut, 0);
}

// Switches the ground relay on, reads the fault bits from the two ports and switches the relay off
// again. Nothing is played or recorded, so the window and code parameters have no use here.
int32_t GroundCheckTest::RunAttempt(plat::Window, uint32_t*, uint16_t* key) {
    const bool fixture = DetectRelayFixture(true);
    WriteRelay(fixture, kRelayPortA, kRelayGround);
    // The relay needs time to settle; a read straight after the write could still show the state
    // before it.
    Sleep(kGroundSettleMs);
    int32_t result = 1;
    const uint8_t a = ReadRelay(fixture, kRelayPortA);
    PostDetail("Byte 0x1292 = %2x, &0x80 = %2x", a, a & 0x80);
    // Port A is judged first, and port B is read only if the line output shows no fault. An
    // attempt therefore reports a single jack even when several are bad.
    if (a & 0x80) {
        *key = kKeyGroundLineOut;
        result = 0;
    } else {
        const uint8_t b = ReadRelay(fixture, kRelayPortB);
        for (const GroundBit& g : kGroundBits) {
            PostDetail("Byte 0x1293 = %2x, &0x%02x = %2x", b, g.bit, b & g.bit);
            if (b & g.bit) {
                *key = g.key;
                result = 0;
                // Leaves the loop instead of returning, because the relay still has to be switched
                // off below.
                break;
            }
        }
    }
    // Reached after a pass and after a fault, so the ground relay does not stay on for whatever
    // runs next.
    WriteRelay(fixture, kRelayPortA, 0);
    return result;
}

// --- the mute tests -----------------------------------------------------------------------

void MuteTest::Levels(double* left, double* right, bool* stereo) {
    *stereo = Stereo();
    // Mono has no second channel and gives 0 for the right. Callers must look at stereo before
    // they use that value, or the 0 would pass for silence.
    if (*stereo) {
        *left = ToneLevel(kTone, 2, 0, kMuteBytes);
        PostToneLevel(*left);
        *right = ToneLevel(kTone, 2, 1, kMuteBytes);
        PostToneLevel(*right);
    } else {
        *left = ToneLevel(kTone, 1, 0, kMuteBytes);
        PostToneLevel(*left);
        *right = 0;
    }
}

// True when each recorded channel is below the limit. This is not the opposite of Heard: with a
// limit of 65, stereo levels of 70 and 20 are neither silent nor heard, so both judgements fail.
bool MuteTest::Silent() {
    double l = 0, r = 0;
    bool stereo = false;
    Levels(&l, &r, &stereo);
    const double limit = Value(minPower_, 65);
    return l < limit && (!stereo || r < limit);
}

// True when each recorded channel reaches the limit; a level equal to the limit counts as heard.
bool MuteTest::Heard() {
    double l = 0, r = 0;
    bool stereo = false;
    Levels(&l, &r, &stereo);
    const double limit = Value(minPower_, 65);
    return l >= limit && (!stereo || r >= limit);
}

// Turns the level check into an error key: 0 if the tone is present or absent as wanted, else
// notMet. It measures afresh on each call, so it belongs after the recording it is meant to judge.
uint16_t MuteTest::Judged(bool wantTone, uint16_t notMet) {
    return (wantTone ? Heard() : Silent()) ? 0 : notMet;
}

bool HeadphoneMuteLineTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 65, 65, &ok);
    autoMute_ = AddCheck(IDS_P_AUTO_MUTE, IDS_T_AUTO_MUTE, 0, 0, &ok);
    AddFormatCombo(IDS_INV_STEREO, &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical, 0);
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

// Records the same tone twice. With the headphone plug in place the line output must be silent;
// once the plug is out, or the relay acts in its stead, the tone must come back. The second round
// runs only if the first passed.
int32_t HeadphoneMuteLineTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    const uint32_t format = Stereo() ? kFormatStereo : kFormatMono;
    AttemptDevices devices(Checked(direct_));
    if (!OpenAttempt(devices, window, {.clip = StationFile(kToneFile), .format = format}, code, key)) return 0;
    const bool automatic = Checked(autoMute_);
    bool fixture = false;
    if (automatic) {
        fixture = DetectRelayFixture(true);
        // An earlier attempt may have left kRelayHeadphoneOut on the port, and the silent round
        // would then start in the wrong state.
        WriteRelay(fixture, kRelayPortA, 0);
    }
    // Carries either a device failure from PlayAndRecord or the key for a level that was not as
    // wanted.
    auto round = [&](uint16_t notMet, bool wantTone) {
        return PlayAndRecord(devices, {.ms = kSecondMs, .measure = [&] { return Judged(wantTone, notMet); }}, code);
    };
    uint16_t failed = round(kKeyNotMuted, false);
    if (!failed) {
        // The automatic run changes the relay without an operator; otherwise the prompt asks for
        // the plug to be pulled before recording goes on.
        if (automatic) WriteRelay(fixture, kRelayPortA, kRelayHeadphoneOut);
        else PromptOkId(IDS_REMOVE_PLUX_HEADPHONE);
        // The second round needs a new recorder and the tone from its beginning, as the first
        // round has used both.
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

bool LineMuteSpeakerTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    AddCombo(IDS_P_REC_SRC, IDS_T_REC_SRC,
             {{IDS_P_MIC, IDS_T_MIC, true}, {IDS_P_CD, IDS_T_CD, false}, {IDS_P_AUX, IDS_T_AUX, false}}, &ok);
    AddFormatCombo(IDS_INV_STEREO, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 65, 65, &ok);
    AddCombo(IDS_P_SPKR_SET, IDS_T_SPKR_SET,
             {{IDS_P_NA, IDS_T_NA, true},
              {IDS_P_SPEAKER, IDS_T_SPEAKER, false},
              {IDS_P_AUTO_MUTE_HP, IDS_T_AUTO_MUTE_HP, false}},
             &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical, 0);
}

bool LineMuteSpeakerTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestLineMuteSpkr, .retries = &retries_, .between = PromptBetween(IDS_VERIFY_PLUX)});
}

void LineMuteSpeakerTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    // Every input is switched off first, so the one selected below is the sole source whatever was
    // set before.
    for (uint32_t kind : {kLineCdIn, kLineLineIn, kLineMicIn, kLineAuxIn}) {
        m.SelectRecordSourceByName(kind, 0);
        m.SetMute(kind, 1);
    }
    // The microphone is also the fallback when neither CD nor Aux is selected.
    const uint32_t source = ItemSelected("CD") ? kLineCdIn : ItemSelected("Aux") ? kLineAuxIn : kLineMicIn;
    m.SelectRecordSourceByName(source, 1);
    m.SetMute(source, 0);
    m.SetVolume(source, kVolumeRest);
    // Kept in members because RestoreMixer needs them to know whether a relay was set.
    speaker_ = ItemSelected("Speaker"), autoMuteHp_ = ItemSelected("AutoMuteHP");
    // With N/A selected the fixture is not looked for and no relay is written.
    if (!ItemSelected("N/A")) {
        fixture_ = DetectRelayFixture(true);
        if (speaker_) WriteRelay(fixture_, kRelayPortA, kRelaySpeaker);
        else if (autoMuteHp_) WriteRelay(fixture_, kRelayPortA, kRelaySpeakerAutoMute);
    }
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut}) m.SetVolume(kind, kVolumeRest);
    RouteOutputs();
}

void LineMuteSpeakerTest::RestoreMixer() {
    AudioMixer& m = Mixer();
    RecordFromMic(false);
    m.SetVolume(kLineMicIn, kVolumeRest);
    // If both flags are false, SetUpMixer has written no relay and there is nothing to clear.
    if (speaker_ || autoMuteHp_) WriteRelay(fixture_, kRelayPortA, 0);
    // The output and wave lines end up selected and unmuted, the line and microphone outputs
    // deselected and muted, whichever source was tested.
    m.SelectOutputSource(kLineOutput, 1);
    m.SelectOutputSource(kLineWaveOut, 1);
    m.SelectOutputSource(kLineMicOut, 0);
    m.SelectOutputSource(kLineLineOut, 0);
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut}) m.SetVolume(kind, kVolumeRest);
    m.SetMute(kLineOutput, 0);
    m.SetMute(kLineWaveOut, 0);
    m.SetMute(kLineLineOut, 1);
    m.SetMute(kLineMicOut, 1);
}

int32_t LineMuteSpeakerTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    const uint32_t format = Stereo() ? kFormatStereo : kFormatMono;
    AttemptDevices devices(Checked(direct_));
    if (!OpenAttempt(devices, window, {.clip = StationFile(kToneFile), .format = format}, code, key)) return 0;
    // Writes *key only for a failure, so a pass leaves the caller's key as it was.
    auto finish = [&](uint16_t failed) {
        if (!failed) return 1;
        *key = failed;
        return 0;
    };
    // This open checks that the device takes the format, which has an error key of its own. The
    // recorder is closed again at once, since each round opens another.
    devices.Recorder().Close();
    *code = devices.OpenRecorder(format);
    if (*code != 0) return finish(kKeyRecordingFormat);
    devices.Recorder().Close();
    // The tone is started here and not by the rounds, so a play failure is reported before
    // anything is recorded.
    devices.Player().Rewind();
    *code = devices.Player().Play();
    if (*code != 0) return finish(kKeyUnableToPlay);
    // The player runs on through both rounds; each records with a recorder
    // of its own.
    auto round = [&](uint16_t notMet, bool wantTone) -> uint16_t {
        devices.OpenRecorder(format);
        // With play set to false the helper records without starting the player, which was started
        // outside the round. No measure step is given, because the level is judged below.
        const uint16_t k = PlayAndRecord(devices, {.ms = kSecondMs, .play = false}, code);
        devices.Recorder().Close();
        devices.Player().Rewind();
        // A recording failure goes before the level check, which would otherwise judge a recording
        // that was not completed.
        return k ? k : Judged(wantTone, notMet);
    };
    if (const uint16_t k = round(kKeyNotMuted, false)) return finish(k);
    // With the plug out of the line output the wanted result turns round: the tone must now be
    // heard. Each round rewinds the player at its end, so the tone is started again after the
    // prompt.
    PromptOkId(IDS_REMOVE_PLUX_LINE_OUT);
    *code = devices.Player().Play();
    if (*code != 0) return finish(kKeyUnableToPlay);
    return finish(round(kKeyNotHeard, true));
}

// --- internal loopback --------------------------------------------------------------------

bool IntLoopbackToLineTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    toMic_ = AddCheck(IDS_P_LPBK_TO_MIC, IDS_T_LPBK_TO_MIC, 0, 0, &ok);
    noiseTest_ = AddCheck(IDS_P_LPBK_NOISE, IDS_T_NOISE_TEST, 0, 0, &ok);
    // The defaults from here to the noise level are repeated as Value fallbacks in SetUpMixer and
    // RunLoop, so a change belongs in both places.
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
    return EndParameters(ok, kUserLevelsTechnical, 0);
}

bool IntLoopbackToLineTest::Execute(plat::Window window, int32_t recordNumber) {
    // Cleared for each run; a noise failure left from an earlier run would otherwise stop this
    // run's retries.
    noiseFailed_ = false;
    // Held in a local because the step below captures it by reference; it lives until Execute
    // returns.
    const std::function<bool()> prompt = PromptBetween(userPrompt_);
    // A failed noise check ends the test: the loop is not retried.
    return RunMeasurement(window, recordNumber,
                          {.test = kTestIntLoopback,
                           .retries = &retries_,
                           .between = [&] { return !noiseFailed_ && prompt(); }});
}

void IntLoopbackToLineTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    // The chosen input is kept in loop_ because RunAttempt switches the same input off for the
    // noise check.
    loop_ = Checked(toMic_) ? kLineMicIn : kLineLineIn;
    const uint32_t other = loop_ == kLineMicIn ? kLineLineIn : kLineMicIn;
    m.SelectRecordSourceByName(loop_, 1);
    m.SelectRecordSourceByName(other, 0);
    // The loop input is opened and the other one muted, so only the path under test reaches the
    // recording.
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
        // Notes that the port was written here, directly and not through SetRelay.
        relaySet_ = true;
    }
}

void IntLoopbackToLineTest::RestoreMixer() {
    RestoreLineLoop(Mixer());
    ResetRelay();
    // The operator is asked to unplug only after the mixer and relay are back. Without an edit
    // field the prompt text is empty.
    if (Checked(removePlux_)) PromptOk(removePrompt_ ? removePrompt_->GetText() : "");
}

int32_t IntLoopbackToLineTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    int32_t result = RunLoop(window, false, code, key);
    // The noise check needs a loop that has just passed. Its input is then deselected and muted,
    // so what the second recording still holds at the loop frequency counts as noise.
    if (result == 1 && Checked(noiseTest_)) {
        Mixer().SelectRecordSourceByName(loop_, 0);
        Mixer().SetMute(loop_, 1);
        result = RunLoop(window, true, code, key);
        // Makes the step between attempts answer false and so ends the test. The loop input is
        // still switched off at this point, and a tone measurement in that state would say nothing
        // about the loop.
        noiseFailed_ = result == 0;
    }
    return result;
}

// Makes one recording with devices of its own, so the loop and the noise check do not share a
// player or recorder. The noise flag changes only how the level is judged; the tone plays in both
// cases.
int32_t IntLoopbackToLineTest::RunLoop(plat::Window window, bool noise, uint32_t* code, uint16_t* key) {
    AttemptDevices devices(Checked(direct_));
    if (!OpenAttempt(devices, window, {.clip = StationFile(kLoopTone), .format = kFormatMono}, code, key)) return 0;
    auto measure = [&]() -> uint16_t {
        double power = 0;
        const double level = ToneLevel(kLoopFrequency, 1, 0, 0, &power);
        PostStatusTty(("Total Power: " + Decimals(power)).c_str(), kAudioDeveloperLevel);
        PostToneLevel(level);
        // Here a low level is the good result. With the default of 0, a level above 0 already
        // fails.
        if (noise) return level <= Value(noiseLevel_, 0) ? 0 : kKeyHighNoise;
        const int32_t minPwr = Value(minPower_, 65);
        PostDetail("Pass Level %d", minPwr);
        // The lower limit is included and the upper one is not: with 65 and 140, a level of 65
        // passes and 140 fails. A level outside on either side gives the same key.
        return level >= minPwr && level < Value(maxPower_, 140) ? 0 : kKeyLowSignal;
    };
    const uint16_t failed = PlayAndRecord(devices, {.ms = kSecondMs, .measure = measure}, code);
    if (failed) *key = failed;
    return failed ? 0 : 1;
}

// --- microphone noise ---------------------------------------------------------------------

bool MicNoiseTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    lineNoise_ = AddCheck(IDS_P_LINE_NOISE, IDS_T_LINE_NOISE, 0, 0, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 55, 55, &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical, 0, 0);
}

bool MicNoiseTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestMicNoise, .retries = &retries_, .between = PromptBetween(IDS_VERIFY_MIC_CONNECTED)});
}

void MicNoiseTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    // The check box swaps the two inputs: the one measured is selected and unmuted, and the other
    // is deselected and muted.
    const uint32_t input = Checked(lineNoise_) ? kLineLineIn : kLineMicIn;
    const uint32_t other = input == kLineMicIn ? kLineLineIn : kLineMicIn;
    m.SelectRecordSourceByName(input, 1);
    m.SelectRecordSourceByName(other, 0);
    m.SetMute(other, 1);
    m.SetMute(input, 0);
    // The input is recorded with every volume bit set, not at the rest volume of the other tests,
    // so a level limit tuned here does not carry over to them.
    m.SetVolume(input, 0xFFFFFFFFu);
    m.SelectRecordSourceByName(kLineCdIn, 0);
    m.SetVolume(kLineOutput, 0xFFFFFFFFu);
    m.SetMute(kLineOutput, 0);
}

void MicNoiseTest::RestoreMixer() {
    AudioMixer& m = Mixer();
    // The microphone becomes the recording source again even if the line input was measured, and
    // the volumes leave the maximum.
    m.SelectRecordSourceByName(kLineMicIn, 1);
    m.SelectRecordSourceByName(kLineLineIn, 0);
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineMicIn, kVolumeRest);
}

int32_t MicNoiseTest::RunAttempt(plat::Window, uint32_t* code, uint16_t* key) {
    // Nothing plays: the attempt has a recorder only.
    AttemptDevices devices(nullptr, MakeRecorder(Checked(direct_)));
    // This attempt's own open and recording decide (the result kept from
    // an earlier attempt says nothing about this one).
    if (!OpenAttempt(devices, plat::Window{}, {.format = kFormatMono, .recorderFails = nullptr}, code, key)) return 0;
    // Records four seconds with no playback, and the recorder is closed once recording is done.
    const uint16_t failed =
        PlayAndRecord(devices,
                      {.ms = kMicNoiseMs,
                       .play = false,
                       .recorded = [&](uint32_t*) { devices.Recorder().Close(); },
                       .verifying = IDS_VERIFYING_RMS,
                       .measure = [&]() -> uint16_t {
                           // Judges the power of the whole recording and not the level at one
                           // frequency, as there is no test tone to look for.
                           return CheckNoisePower(Recording(), RecordingLength(), Value(minPower_, 55)) ? 0
                                                                                                       : kKeyLowSignal;
                       }},
                      code);
    if (failed) *key = failed;
    return failed ? 0 : 1;
}
