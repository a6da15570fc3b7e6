/*
 * Checks the muting of the speaker in two recording rounds: the tone must be absent from the first
 * and present in the second, after the operator has been prompted in between. SetUpMixer opens one
 * record source and, where asked, writes a relay position; speaker_ and autoMuteHp_ keep that
 * choice for RestoreMixer. RunAttempt uses one player for both rounds, and the first failure sets
 * the key and ends the attempt.
 */
#include "audio_line_mute.h"

#include <cmath>

#include "audio_ids.h"

namespace {

constexpr uint8_t kRelaySpeaker = 4;
constexpr uint8_t kRelaySpeakerAutoMute = 68;

}  // namespace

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
    return EndParameters(ok, kUserLevelsTechnical);
}

bool LineMuteSpeakerTest::Execute(plat::Window window, int32_t recordNumber) {
    return RunMeasurement(window, recordNumber,
                          {.test = kTestLineMuteSpkr, .retries = &retries_, .between = PromptBetween(IDS_VERIFY_PLUX)});
}

void LineMuteSpeakerTest::SetUpMixer() {
    AudioMixer& m = Mixer();
    // All four inputs are shut first, so that the source chosen below is the one left open among
    // them.
    for (uint32_t kind : {kLineCdIn, kLineLineIn, kLineMicIn, kLineAuxIn}) {
        m.SelectRecordSourceByName(kind, 0);
        m.SetMute(kind, 1);
    }
    // CD is looked at before Aux, and the microphone is the fallback when neither is selected.
    const uint32_t source = ItemSelected("CD") ? kLineCdIn : ItemSelected("Aux") ? kLineAuxIn : kLineMicIn;
    m.SelectRecordSourceByName(source, 1);
    m.SetMute(source, 0);
    m.SetVolume(source, kVolumeRest);
    speaker_ = ItemSelected("Speaker"), autoMuteHp_ = ItemSelected("AutoMuteHP");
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
    // The flags from SetUpMixer tell whether a relay position was written; if not, the port is
    // left alone.
    if (speaker_ || autoMuteHp_) WriteRelay(fixture_, kRelayPortA, 0);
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
    auto finish = [&](uint16_t failed) {
        if (!failed) return 1;
        *key = failed;
        return 0;
    };
    // A recorder is opened once in the chosen format before the tone starts, so that an unusable
    // format is reported as kKeyRecordingFormat and not as a failed round.
    devices.Recorder().Close();
    *code = devices.OpenRecorder(format);
    if (*code != 0) return finish(kKeyRecordingFormat);
    devices.Recorder().Close();
    devices.Player().Rewind();
    *code = devices.Player().Play();
    if (*code != 0) return finish(kKeyUnableToPlay);
    // The player runs on through both rounds; each records with a recorder
    // of its own.
    auto round = [&](uint16_t notMet, bool wantTone) -> uint16_t {
        devices.OpenRecorder(format);
        // The player is already running when a round begins, so PlayAndRecord is told not to start
        // it.
        const uint16_t k = PlayAndRecord(devices, {.ms = kSecondMs, .play = false}, code);
        devices.Recorder().Close();
        devices.Player().Rewind();
        // A failure of the recording itself comes before the judgement of the tone, which would
        // otherwise rest on a recording that did not succeed.
        return k ? k : Judged(wantTone, notMet);
    };
    if (const uint16_t k = round(kKeyNotMuted, false)) return finish(k);
    // Reached after the first round has passed. Play is called again after the prompt, so the
    // second round does not depend on the clip lasting until the operator has answered.
    PromptOkId(IDS_REMOVE_PLUX_LINE_OUT);
    *code = devices.Player().Play();
    if (*code != 0) return finish(kKeyUnableToPlay);
    return finish(round(kKeyNotHeard, true));
}
