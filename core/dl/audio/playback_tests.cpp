/*
 * Plays clips through a wave, a MIDI or a video device and turns the outcome into one reported
 * result. Each Execute calls a play-once method for its attempts, where 1 is a pass and 0 a
 * failure that allows another try. The method also fills two values that Execute owns: a key
 * naming the stage that failed and a code holding the device's own error. The wave and MIDI tests
 * set the mixer up before playing and put the saved volumes back before they report; the MPEG test
 * leaves the mixer alone.
 */
#include "playback_tests.h"

#include "audio_ids.h"

// --- wave play ----------------------------------------------------------------------------

bool WavePlayTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    volume_ = AddSpin(IDS_P_VOLUME, IDS_T_VOLUME, 0, 15, 10, 10, &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, 0xFFFFFFFFu, 1);
}

bool WavePlayTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AudioMixer& m = Mixer();
    // Both volumes must be read before the SetVolume calls below, as these saved values are what
    // the end of the run writes back.
    const uint32_t master = SaveVolume(kLineOutput), wave = SaveVolume(kLineWaveOut);
    const uint32_t volume = PackedVolume(Value(volume_, 10));
    m.SetVolume(kLineOutput, volume);
    m.SetVolume(kLineWaveOut, volume);
    m.SelectOutputSource(kLineWaveOut, 1);
    m.SetMute(kLineOutput, 0);
    m.SetMute(kLineWaveOut, 0);
    AcquireTestWindow();
    uint16_t key = 0;
    uint32_t code = 0;
    // The attempts write key and code by reference, so the values reach the report after the
    // player that produced them is gone.
    const int32_t result = RunAttempts(retries, [&] { return PlayOnce(window, &key, &code); }, [&] {
        if (IsInteractive()) PromptOkId(IDS_VERIFY_SPEAKERS);
        return true;
    });
    ReleaseTestWindow();
    m.SetVolume(kLineOutput, master);
    m.SetVolume(kLineWaveOut, wave);
    ReportAudioResult(result, family, kTestWavePlay, key, code);
    FreeMessageArea();
    return true;
}

// Builds a new player for each attempt, so nothing carries over from a failed one.
int32_t WavePlayTest::PlayOnce(plat::Window window, uint16_t* key, uint32_t* code) {
    auto player = MakePlayer(Checked(direct_));
    *code = player->Open(window, StationFile("tones.wav").c_str());
    if (*code != 0) {
        *key = kKeyOpenFailed;
        return 0;
    }
    int32_t result = 1;
    *code = player->PlayToEnd();
    // A playback error doesn't return here, because the opened player still has to reach the Close
    // below. The operator is asked only after an error-free playback in an interactive run;
    // unattended, that playback alone passes.
    if (*code != 0) {
        *key = kKeyPlayFailed;
        result = 0;
    } else if (IsInteractive() && PromptYesNoId(IDS_ASK_WAVE_HEARD, true) == kAnswerNo) {
        *key = kKeyWaveNotHeard;
        result = 0;
    }
    player->Close();
    return result;
}

// --- MIDI play ----------------------------------------------------------------------------

bool MidiPlayTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    volume_ = AddSpin(IDS_P_VOLUME, IDS_T_VOLUME, 0, 15, 10, 10, &ok);
    return EndParameters(ok, 0xFFFFFFFFu, 1);
}

bool MidiPlayTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AudioMixer& m = Mixer();
    const uint32_t master = SaveVolume(kLineOutput), midi = SaveVolume(kLineMidiOut);
    const uint32_t volume = PackedVolume(Value(volume_, 10));
    // Stays 0 if the open fails, so the attempts are skipped and the failure is reported with the
    // open's key and code.
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = midi_.Open(StationFile("vsldiag.mid").c_str());
    if (code != 0) {
        key = kKeyOpenFailed;
    } else {
        AcquireTestWindow();
        m.SetVolume(kLineOutput, volume);
        m.SetVolume(kLineMidiOut, volume);
        m.SelectOutputSource(kLineOutput, 1);
        m.SelectOutputSource(kLineMidiOut, 1);
        m.SetMute(kLineOutput, 0);
        m.SetMute(kLineMidiOut, 0);
        // The retries come on top of the first attempt: a value of 1 gives n = 0 and 1, two
        // attempts at most, and 0 still gives one.
        for (int32_t n = 0; n <= retries && result == 0; ++n) {
            ReportProgress(n, 0, retries + 1);
            result = PlayOnce(window, &key, &code);
            // The last failed attempt skips this prompt, since no further try would profit from
            // checking the speakers.
            if (!result && n < retries && IsInteractive()) PromptOkId(IDS_VERIFY_SPEAKERS);
            // The file stays open across attempts, so it must be rewound or the next play would
            // start where this one stopped.
            midi_.SeekToStart();
            // A termination request replaces the attempt's result, even a pass, and the nonzero
            // value also ends the loop.
            if (CheckTerminate()) result = -1;
        }
        ReleaseTestWindow();
    }
    m.SetVolume(kLineOutput, master);
    m.SetVolume(kLineMidiOut, midi);
    midi_.Close();
    ReportAudioResult(result, family, kTestMidiPlay, key, code);
    FreeMessageArea();
    return true;
}

int32_t MidiPlayTest::PlayOnce(plat::Window window, uint16_t* key, uint32_t* code) {
    *code = midi_.Play(window, kMciPlayWait);
    if (*code != 0) {
        *key = kKeyPlayFailed;
        return 0;
    }
    if (IsInteractive() && PromptYesNoId(IDS_ASK_MIDI_HEARD, true) == kAnswerNo) {
        *key = kKeyMidiNotHeard;
        return 0;
    }
    return 1;
}

// --- MPEG play ----------------------------------------------------------------------------

bool MPEGPlayTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    return EndParameters(ok, kUserLevelsTechnical, 0);
}

bool MPEGPlayTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AcquireTestWindow();
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    // Unattended, a clip that played passes: nobody is there to answer.
    for (int32_t n = 0; n <= retries && result == 0; ++n) {
        ReportProgress(n, 0, retries + 1);
        result = PlayClip(&key, &code);
        if (result && IsInteractive() && PromptYesNoId(IDS_ASK_MPEG_PLAYED, true) == kAnswerNo) {
            result = 0;
            key = kKeyMpegNotPlayed;
            // A "no" comes after a playback without error, so no device code accompanies this key.
            code = 0;
        }
    }
    ReleaseTestWindow();
    ReportAudioResult(result, family, kTestMpegPlay, key, code);
    FreeMessageArea();
    return true;
}

// Opens and closes the clip within a single attempt, so unlike the MIDI test no rewind is needed
// between tries.
int32_t MPEGPlayTest::PlayClip(uint16_t* key, uint32_t* code) {
    MCIVideoDevice video;
    *code = video.Open(StationFile("vsldiag.mpg").c_str());
    if (*code != 0) {
        *key = kKeyOpenFailed;
        return 0;
    }
    PostStatusLineId(IDS_TESTING_MPEG, kAudioAllLevels, true);
    *code = video.Play(kMciPlayWait, false);
    if (*code != 0) {
        *key = kKeyPlayFailed;
        // The early return bypasses the Close at the end, so this path needs its own.
        video.Close();
        return 0;
    }
    video.Stop();
    video.Close();
    return 1;
}
