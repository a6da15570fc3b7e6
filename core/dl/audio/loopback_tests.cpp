/*
 * Plays test tones, records them back through an external loop and holds the level measured at a
 * chosen frequency against operator-set limits. Each test declares its parameters, passes itself
 * to RunMeasurement through Execute, and does the measuring in RunAttempt, which returns 1 for a
 * pass or 0 with a key naming the failure. The LoopbackTest helpers build the shared combos,
 * choose the recording source, open the outputs and drive the relay. SetUpMixer has to run before
 * RunAttempt in the two tests that step a volume, because it picks volumeLine_, the line being
 * stepped. RestoreMixer then resets the relay and puts the mixer into a fixed resting state.
 */
#include "loopback_tests.h"

#include <algorithm>
#include <cmath>

#include "audio_ids.h"

namespace {

constexpr uint32_t kRecordMs = 500;
// Twice the 1 kHz of the test tone, so energy found here while that tone plays counts as
// distortion. It has to follow any change of kTone.
constexpr double kSecondHarmonic = 2000;
constexpr const char* kConnectPrompt = "Connect the equipment appropriately";

// The tones of the master record test's frequency steps.
constexpr double kFrequencies[4] = {500, 2500, 5000, 10000};
// Runs parallel to kFrequencies: the recording of file k is measured at kFrequencies[k], so both
// tables need the same order and length.
constexpr const char* kFrequencyFiles[4] = {"500M208L.WAV", "2K5M208L.WAV", "5KM208L.WAV", "10KM208L.WAV"};

// Relay positions of 1292h.
struct RelayPosition {
    const char* item;
    uint8_t value;
};
// SetRelay writes the first entry whose item is selected. The values are bit patterns: "Both" is
// 68, which is 4 for the speaker plus 64 for the automatic mute. "Headphone" is 0, the same value
// ResetRelay writes.
constexpr RelayPosition kRelayPositions[] = {
    {"Speaker", 4}, {"AutoMuteHP", 64}, {"Both", 68}, {"Headphone", 0}, {"HpLoCombo", 5},
};

// The recording sources of "RecSrc", in the order they are looked at.
struct Source {
    const char* item;
    uint32_t kind;
};
// The first selected entry wins in RecordFromSource, and the item strings have to match those
// offered by AddSourceCombo.
constexpr Source kSources[] = {{"Mic", kLineMicIn}, {"Line", kLineLineIn}, {"CD", kLineCdIn}, {"Aux", kLineAuxIn}};

}  // namespace

// --- shared -------------------------------------------------------------------------------

uint32_t LoopbackTest::GetRecordFormat() const {
    // Mono is asked first; with neither format selected the result is 0, which is no format at
    // all.
    if (Mono()) return kFormatMono;
    if (Stereo()) return kFormatStereo;
    return 0;
}

// Writes at most one position and notes it in relaySet_, so that ResetRelay knows there is
// something to undo. "N/A" returns before the fixture is detected, which keeps stations without
// one from being probed.
void LoopbackTest::SetRelay(bool withBoth) {
    if (ItemSelected("N/A")) return;
    fixture_ = DetectRelayFixture(true);
    for (const RelayPosition& p : kRelayPositions) {
        // 68 is "Both", which AddRelayCombo does not offer; callers using that combo pass false.
        if (!withBoth && p.value == 68) continue;
        if (!ItemSelected(p.item)) continue;
        WriteRelay(fixture_, kRelayPortA, p.value);
        relaySet_ = true;
        return;
    }
}

void LoopbackTest::ResetRelay() {
    // With "N/A" the set-up probed nothing and wrote nothing: no port is
    // touched on the way out either.
    if (relaySet_ && !ItemSelected("Headphone")) WriteRelay(fixture_, kRelayPortA, 0);
    // Cleared even when nothing was written, so a second call leaves the port alone until SetRelay
    // writes again. "Headphone" needs no reset because its own position is already 0.
    relaySet_ = false;
}

// --- master record ------------------------------------------------------------------------

bool MasterRecordTest::CreateTestRecord() {
    // ok is threaded through the Add calls and handed to EndParameters, so the outcome is settled
    // once at the end. The 60, 10 and 20 of the power, dynamic and harmonic spins recur as the
    // second argument of Value() in RunAttempt; keep them in step.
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
    return EndParameters(ok, kUserLevelsTechnical, 0);
}

// cdAndAux has to match the set-up code of the caller. MasterRecordTest passes false because its
// SetUpMixer handles just "Mic" and "Line"; the tests passing true select through
// RecordFromSource, which knows all four inputs.
void LoopbackTest::AddSourceCombo(bool cdAndAux, bool* ok) {
    if (cdAndAux) {
        AddCombo(IDS_P_REC_SRC, IDS_T_REC_SRC,
                 {{IDS_P_MIC, IDS_T_MIC, true},
                  {IDS_P_LINE, IDS_T_LINE, false},
                  {IDS_P_CD, IDS_T_CD, false},
                  {IDS_P_AUX, IDS_T_AUX, false}},
                 ok);
    } else {
        AddCombo(IDS_P_REC_SRC, IDS_T_REC_SRC, {{IDS_P_MIC, IDS_T_MIC, true}, {IDS_P_LINE, IDS_T_LINE, false}}, ok);
    }
}

void LoopbackTest::AddFormatCombo(uint32_t stereoTitle, bool* ok) {
    AddCombo(IDS_P_RECORD_FORMAT, IDS_T_RECORD_FORMAT, {{IDS_P_MONO, IDS_T_MONO, true}, {IDS_P_STEREO, stereoTitle, false}},
             ok);
}

// Leaves out "Both", so it belongs with SetRelay(false). HarmonicDistortionTest builds its own
// combo with that item and calls SetRelay(true).
void LoopbackTest::AddRelayCombo(bool* ok) {
    AddCombo(IDS_P_RELAY, IDS_T_RELAY,
             {{IDS_P_NA, IDS_T_NA, true},
              {IDS_P_SPEAKER, IDS_T_SPEAKER, false},
              {IDS_P_HEADPHONE, IDS_T_HEADPHONE, false},
              {IDS_P_HP_LO_COMBO, IDS_T_HP_LO_COMBO, false},
              {IDS_P_AUTO_MUTE_HP, IDS_T_AUTO_MUTE_HP, false}},
             ok);
}

// Makes the microphone the one open input among those handled. With aux false the Aux line is
// neither deselected nor muted, so its state stays as it was. Volumes are left to the caller.
void LoopbackTest::RecordFromMic(bool aux) {
    AudioMixer& m = Mixer();
    m.SelectRecordSourceByName(kLineMicIn, 1);
    const std::vector<uint32_t> others =
        aux ? std::vector<uint32_t>{kLineLineIn, kLineCdIn, kLineAuxIn} : std::vector<uint32_t>{kLineLineIn, kLineCdIn};
    for (uint32_t kind : others) m.SelectRecordSourceByName(kind, 0);
    for (uint32_t kind : others) m.SetMute(kind, 1);
    m.SetMute(kLineMicIn, 0);
}

// Closes all four inputs first, so that nothing but the chosen source reaches the recording, then
// opens that one at kVolumeRest. Returns the kind opened, or 0 when no item is selected, in which
// case the four inputs stay muted.
uint32_t LoopbackTest::RecordFromSource() {
    AudioMixer& m = Mixer();
    for (uint32_t kind : {kLineLineIn, kLineCdIn, kLineMicIn, kLineAuxIn}) {
        m.SelectRecordSourceByName(kind, 0);
        m.SetMute(kind, 1);
    }
    for (const Source& s : kSources)
        if (ItemSelected(s.item)) {
            m.SelectRecordSourceByName(s.kind, 1);
            m.SetMute(s.kind, 0);
            m.SetVolume(s.kind, kVolumeRest);
            return s.kind;
        }
    return 0;
}

// Goes to a fixed state, microphone in and line out off, instead of one saved earlier: the set-up
// methods here do not read the settings they replace.
void LoopbackTest::RestoreMicRecording(bool aux) {
    RecordFromMic(aux);
    Mixer().SelectOutputSource(kLineLineOut, 0);
    Mixer().SetMute(kLineLineOut, 1);
}

// Opens the path of the played tone up to the line out. The microphone's output path is deselected
// and muted, so that live input is not mixed into the tone being measured.
void LoopbackTest::RouteOutputs() {
    AudioMixer& m = Mixer();
    m.SelectOutputSource(kLineOutput, 1);
    m.SelectOutputSource(kLineWaveOut, 1);
    m.SelectOutputSource(kLineMicOut, 0);
    m.SelectOutputSource(kLineLineOut, 1);
    m.SetMute(kLineOutput, 0);
    m.SetMute(kLineWaveOut, 0);
    m.SetMute(kLineLineOut, 0);
    m.SetMute(kLineMicOut, 1);
}

bool MasterRecordTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestMasterRecord, .retries = &retries_, .between = PromptBetween(userPrompt_)});
}

// Besides routing the signal, this decides which volume RunAttempt will step: the line of the
// selected source or, with the master volume box checked, the output as a whole.
void MasterRecordTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineRecording, kVolumeRest);
    if (ItemSelected("Mic")) {
        RecordFromMic(false);
        m.SetVolume(kLineMicIn, kVolumeRest);
        volumeLine_ = kLineMicIn;
    } else if (ItemSelected("Line")) {
        // Mirrors RecordFromMic(false) with the line and microphone inputs swapped; Aux is not
        // touched here either.
        m.SelectRecordSourceByName(kLineLineIn, 1);
        m.SelectRecordSourceByName(kLineMicIn, 0);
        m.SelectRecordSourceByName(kLineCdIn, 0);
        m.SetMute(kLineLineIn, 0);
        m.SetMute(kLineMicIn, 1);
        m.SetMute(kLineCdIn, 1);
        m.SetVolume(kLineLineIn, kVolumeRest);
        volumeLine_ = kLineLineIn;
    }
    // Has to follow the source branches, since it overrides the volumeLine_ they set.
    if (Checked(masterVolume_)) volumeLine_ = kLineOutput;
    SetRelay(false);
    RouteOutputs();
}

// The volumes need restoring because RunAttempt leaves volumeLine_ at whichever step it reached.
// Both possible inputs and the output are covered, so the choice made in the set-up need not be
// looked up.
void MasterRecordTest::RestoreMixer() {
    ResetRelay();
    AudioMixer& m = Mixer();
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut, kLineRecording, kLineMicIn, kLineLineIn, kLineCdIn})
        m.SetVolume(kind, kVolumeRest);
    RestoreMicRecording(false);
}

// Works in three stages, each entered only if the one before held: the 1 kHz tone at three
// volumes, three other tones at the middle volume, then the second harmonic. The middle volume
// step supplies the reference levels and the recording that the later stages depend on.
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
    // Seeding with the minimum makes the first volume step prove the minimum power. In stereo with
    // a minimum of 60, levels of 62, 70 and 75 pass, while 62 followed by 61 fails at the second
    // step.
    previousL_ = previousR_ = minPwr_;
    primaryRecording_.clear();
    AudioMixer& m = Mixer();
    // Turns a "0 or failing key" result into a flag, and writes the key only on failure so that a
    // success cannot wipe one already set.
    auto fails = [&](uint16_t failed) {
        if (failed) *key = failed;
        return failed != 0;
    };
    bool holds = true;
    for (int i = 0; i < 3 && holds; ++i) {
        // On the first pass this closes the player that OpenAttempt opened; on later passes the
        // end of the loop has already closed it.
        devices.Player().Close();
        *code = devices.OpenPlayer(window, tone);
        if (*code != 0) {
            PostDetail("Open volume file fails");
            *key = kKeyOpenFailed;
            holds = false;
            break;
        }
        m.SetVolume(volumeLine_, kVolumeSteps[i]);
        const uint16_t failed = PlayAndRecord(
            devices, {.ms = kRecordMs, .measure = [&]() -> uint16_t { return CheckVolumeStep(i) ? 0 : kKeyVolumeSteps; }},
            code);
        // A recording made, analysed or not, starts the next one afresh.
        if (failed != kKeyUnableToPlay && failed != kKeyRecordFailed) {
            // Done after PlayAndRecord has returned, so the measurement is already finished when
            // the recorder goes. A step that failed on its level also comes through here, because
            // it did make a recording.
            devices.Recorder().Close();
            devices.OpenRecorder(format);
            devices.Player().Rewind();
        }
        holds = !fails(failed);
        devices.Player().Close();
    }
    if (holds) {
        // The spread starts from the 1 kHz level, so the other tones are compared with it as well
        // as with each other. In mono primaryR_ is 0, which keeps the right-hand figures at 0; the
        // minimum check below therefore looks at minR_ only in stereo.
        minL_ = maxL_ = primaryL_;
        minR_ = maxR_ = primaryR_;
        PostDetail("Freq default, (L) = %s", Decimals(primaryL_).c_str());
        PostDetail("Freq default, (R) = %s", Decimals(primaryR_).c_str());
        dynamic_ = Value(dynamicPower_, 10);
        // The same step at which CheckVolumeStep took the primary levels. At another volume the
        // difference in loudness would be counted as frequency response.
        m.SetVolume(volumeLine_, kVolumeSteps[1]);
        // Chooses a window of three out of four tones: 2500, 5000 and 10000 Hz when the extended
        // box is checked, otherwise 500, 2500 and 5000 Hz.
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
        // Runs even when the loop above stopped early, so a low level replaces the key the loop
        // set: a weak signal is reported ahead of an uneven one.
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
        // The figures above are posted on failure too, but the harmonic is judged only when the
        // levels held, so its key cannot hide an earlier one.
        if (holds) {
            harDist_ = Value(harmonic_, 20);
            if (!CheckHarmonic()) {
                *key = kKeyMasterHarmonic;
                holds = false;
            }
        }
    }
    return holds ? 1 : 0;
}

// In stereo each channel must be at least as loud as at the step before, and an equal level
// passes. In mono each step is held against the minimum power. Step 1 also stores the primary
// levels and a copy of the recording for the later stages.
bool MasterRecordTest::CheckVolumeStep(int step) {
    bool pass = true;
    double left = 0, right = 0;
    if (Stereo()) {
        left = ToneLevel(kTone, 2, 0);
        right = ToneLevel(kTone, 2, 1);
        pass = left >= previousL_ && right >= previousR_;
        if (pass) {
            previousL_ = left;
            previousR_ = right;
            if (step == 1) primaryL_ = left, primaryR_ = right;
        }
        // Copied because the frequency steps record again before CheckHarmonic needs this tone.
        if (step == 1) primaryRecording_.assign(Recording(), Recording() + RecordingLength());
    } else if (Mono()) {
        previousL_ = minPwr_;
        left = ToneLevel(kTone, 1, 0);
        pass = left >= minPwr_;
        previousL_ = left;
        if (step == 1) {
            primaryL_ = left, primaryR_ = 0;
            primaryRecording_.assign(Recording(), Recording() + RecordingLength());
        }
    }
    PostDetail("Volume %d, (L)= %s", step, Decimals(left).c_str());
    PostDetail("Volume %d, (R)= %s", step, Decimals(right).c_str());
    return pass;
}

// Widens the running minimum and maximum, then judges the whole spread so far, so a step can fail
// because of an earlier one. With 70 dB at 1 kHz and a limit of 10, levels of 66 and 73 pass with
// a spread of 7, but a following 62 makes it 11 and fails.
bool MasterRecordTest::CheckFrequencyStep(int index) {
    const double f = kFrequencies[index];
    bool pass = true;
    double left = 0, right = 0;
    if (Stereo()) {
        left = ToneLevel(f, 2, 0);
        right = ToneLevel(f, 2, 1);
        minL_ = std::min(minL_, left), maxL_ = std::max(maxL_, left);
        minR_ = std::min(minR_, right), maxR_ = std::max(maxR_, right);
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
    // Stereo samples alternate between the channels: a stride of 2 from sample 0 picks the left
    // one and from sample 1 the right one. Mono uses a stride of 1.
    auto secondary = [&](size_t stride, size_t first) {
        return MeasureTonePower(bytes, length, kLoopbackRate, kSecondHarmonic, stride, first);
    };
    bool pass = true;
    double left = 0, right = 0;
    if (Stereo()) {
        left = secondary(2, 0);
        right = secondary(2, 1);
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

// --- harmonic distortion ------------------------------------------------------------------

bool HarmonicDistortionTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    minPower_ = AddSpin(IDS_P_MIN_POWER, IDS_T_MIN_POWER, 0, 100, 60, 60, &ok);
    harmonic_ = AddSpin(IDS_P_HARMONIC, IDS_T_HARMONIC, 0, 100, 20, 20, &ok);
    channelDiff_ = AddSpin(IDS_P_CHANNEL_DIFF, IDS_T_CHANNEL_DIFF, 0, 100, 20, 20, &ok);
    userPrompt_ = AddEdit(IDS_P_USER_PROMPT, IDS_T_USER_PROMPT, kConnectPrompt, &ok);
    AddSourceCombo(true, &ok);
    AddFormatCombo(IDS_T_STEREO, &ok);
    // Built here instead of through AddRelayCombo because this test also offers "Both", which its
    // SetUpMixer admits with SetRelay(true).
    AddCombo(IDS_P_RELAY, IDS_T_RELAY,
             {{IDS_P_NA, IDS_T_NA, true},
              {IDS_P_SPEAKER, IDS_T_SPEAKER, false},
              {IDS_P_AUTO_MUTE_HP, IDS_T_AUTO_MUTE_HP, false},
              {IDS_P_BOTH, IDS_T_BOTH, false},
              {IDS_P_HEADPHONE, IDS_T_HEADPHONE, false},
              {IDS_P_HP_LO_COMBO, IDS_T_HP_LO_COMBO, false}},
             &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical, 0);
}

bool HarmonicDistortionTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestHarmonic, .retries = &retries_, .between = PromptBetween(userPrompt_)});
}

void HarmonicDistortionTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut, kLineRecording}) m.SetVolume(kind, kVolumeRest);
    // The returned kind is not needed, since this test measures at one volume and steps no line.
    RecordFromSource();
    SetRelay(true);
    RouteOutputs();
}

// No input volume is restored: the only one the set-up writes, inside RecordFromSource, is already
// at kVolumeRest.
void HarmonicDistortionTest::RestoreMixer() {
    ResetRelay();
    AudioMixer& m = Mixer();
    RestoreMicRecording(true);
    for (uint32_t kind : {kLineOutput, kLineWaveOut, kLineLineOut, kLineRecording}) m.SetVolume(kind, kVolumeRest);
}

// A single round decides the attempt. The measure callback adapts Analyze, which returns 1 or 0
// and fills a key, to the "0 or failing key" form that PlayAndRecord reports.
int32_t HarmonicDistortionTest::RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) {
    AttemptDevices devices(Checked(direct_));
    if (!OpenAttempt(devices, window, {.clip = StationFile(kToneFile), .format = GetRecordFormat()}, code, key))
        return 0;
    const uint16_t failed = PlayAndRecord(devices,
                                          {.ms = kRecordMs,
                                           .recorded = [&](uint32_t*) { devices.Player().Rewind(); },
                                           .measure = [&]() -> uint16_t {
                                               uint16_t k = 0;
                                               return Analyze(&k) ? 0 : k;
                                           }},
                                          code);
    if (failed) *key = failed;
    return failed ? 0 : 1;
}

// Checks the strength of the tone before its harmonic, because the gap between the two says little
// when the tone itself hardly arrived. On a low signal the harmonic is not measured and its posted
// level stays 0.
int32_t HarmonicDistortionTest::Analyze(uint16_t* key) {
    const double minPwr = Value(minPower_, 60), harDist = Value(harmonic_, 20), channelDiff = Value(channelDiff_, 20);
    PostDetail("Min Db= %s", Decimals(minPwr).c_str());
    PostDetail("HarmonicDistortion= %s", Decimals(harDist).c_str());
    PostDetail("ChannelDiff= %s", Decimals(channelDiff).c_str());
    double pl = 0, pr = 0, sl = 0, sr = 0;
    int32_t result = 1;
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
            // The levels are in decibels, so the limit is a required gap. With a limit of 20, a
            // tone at 70 and a harmonic at 48 pass with a gap of 22, while a harmonic at 55 leaves
            // 15 and fails.
            if (harDist > pl - sl) fail(kKeyHarmonicDistortion);
        }
    } else if (Stereo()) {
        pl = ToneLevel(kTone, 2, 0);
        pr = ToneLevel(kTone, 2, 1);
        // Too large a difference between the channels shares the low-signal key. With the limits
        // at 60 and 20, levels of 85 and 62 both reach the minimum but differ by 23, and so fail
        // here.
        if (pl < minPwr || pr < minPwr || std::fabs(pl - pr) > channelDiff) {
            fail(kKeyLowSignal);
        } else {
            sl = ToneLevel(kSecondHarmonic, 2, 0);
            sr = ToneLevel(kSecondHarmonic, 2, 1);
            // One channel short of the gap is enough to fail the recording.
            if (harDist > pl - sl || harDist > pr - sr) fail(kKeyHarmonicDistortion);
        }
    }
    PostDetail("Primary(L)= %s", Decimals(pl).c_str());
    PostDetail("Secondary(L)= %s", Decimals(sl).c_str());
    PostDetail("Primary(R)= %s", Decimals(pr).c_str());
    PostDetail("Secondary(R)= %s", Decimals(sr).c_str());
    return result;
}

// --- volume loopback to microphone --------------------------------------------------------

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
    return EndParameters(ok, kUserLevelsTechnical, 0);
}

bool VolumeLoopbackToMicTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestVolumeLpbkMic, .retries = &retries_, .between = PromptBetween(userPrompt_)});
}

void VolumeLoopbackToMicTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    m.SetVolume(kLineOutput, kVolumeRest);
    m.SetVolume(kLineRecording, kVolumeRest);
    // volumeLine_ keeps its former value when no source is selected, so the 0 never reaches
    // SetVolume as a line.
    if (const uint32_t source = RecordFromSource()) volumeLine_ = source;
    if (Checked(masterVolume_)) volumeLine_ = kLineOutput;
    SetRelay(false);
    RouteOutputs();
}

// Aux is included, unlike in the master record test, because it can be the source here and so the
// line whose volume was stepped.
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
    // Set once, outside the loop: the levels have to carry over from step to step although the
    // devices do not. Each new attempt starts again from the minimum power.
    previousL_ = previousR_ = Value(minPower_, 60);
    // Every volume step is an attempt of its own devices.
    for (int i = 0; i < 3; ++i) {
        AttemptDevices devices(Checked(direct_));
        if (!OpenAttempt(devices, window, opening, code, key)) return 0;
        // Comes after the devices are open and before the tone plays, so the whole recording is
        // made at this step's volume.
        Mixer().SetVolume(volumeLine_, kVolumeSteps[i]);
        const uint16_t failed = PlayAndRecord(
            devices, {.ms = kRecordMs, .measure = [&]() -> uint16_t { return CheckVolumeStep() ? 0 : kKeyLowSignal; }},
            code);
        if (failed != kKeyUnableToPlay) devices.Player().Rewind();
        // The first failing step ends the attempt, and its devices go out of scope with the
        // return. A level that dropped below the previous step is reported with the low-signal key
        // too.
        if (failed) {
            *key = failed;
            return 0;
        }
    }
    return 1;
}

// Both formats compare with the step before, and an equal level passes: from a minimum of 60,
// levels of 63, 63 and 71 hold, while 63 then 62 fails. The stored levels move on even after a
// failure, which has no effect because RunAttempt stops there and seeds them afresh next time.
bool VolumeLoopbackToMicTest::CheckVolumeStep() {
    bool pass = true;
    double left = 0, right = 0;
    if (Mono()) {
        left = ToneLevel(kTone, 1, 0);
        pass = left >= previousL_;
        previousL_ = left;
    } else if (Stereo()) {
        left = ToneLevel(kTone, 2, 0);
        right = ToneLevel(kTone, 2, 1);
        pass = left >= previousL_ && right >= previousR_;
        previousL_ = left;
        previousR_ = right;
    }
    PostDetail("One Channel(L) DB: %s", Decimals(left).c_str());
    PostDetail("One Channel(R) DB: %s", Decimals(right).c_str());
    return pass;
}
