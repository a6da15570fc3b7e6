/*
 * Plays a MIDI file at a set volume and, when an operator is present, asks whether it was heard.
 * Execute saves the main and MIDI volumes, opens the file once and repeats PlayOnce until it
 * passes, the retries run out or the test is terminated. It then restores the volumes and reports.
 */
#include "audio_midi_play.h"

#include "audio_ids.h"

bool MidiPlayTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    volume_ = AddSpin(IDS_P_VOLUME, IDS_T_VOLUME, 0, 15, 10, 10, &ok);
    return EndParameters(ok, 0xFFFFFFFFu);
}

bool MidiPlayTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AudioMixer& m = Mixer();
    const uint32_t master = SaveVolume(kLineOutput), midi = SaveVolume(kLineMidiOut);
    const uint32_t volume = PackedVolume(Value(volume_, 10));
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
        // Retries come on top of the first attempt, so a value of 1 allows two plays. A pass (1)
        // and a termination (-1) both end the loop, as only 0 goes round again.
        for (int32_t n = 0; n <= retries && result == 0; ++n) {
            ReportProgress(n, 0, retries + 1);
            result = PlayOnce(window, &key, &code);
            // The operator is asked to check the speakers only when another attempt follows.
            if (!result && n < retries && IsInteractive()) PromptOkId(IDS_VERIFY_SPEAKERS);
            midi_.SeekToStart();
            // Termination overrides even a pass from the attempt just made.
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
    // The play above waits for the end of the file, so the question comes after the music. Without
    // an operator, a play that returns no error counts as a pass.
    if (IsInteractive() && PromptYesNoId(IDS_ASK_MIDI_HEARD, true) == kAnswerNo) {
        *key = kKeyMidiNotHeard;
        return 0;
    }
    return 1;
}
