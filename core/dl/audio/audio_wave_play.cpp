/*
 * Plays a tone file to its end and, in interactive runs, asks the operator whether it was heard.
 * Execute saves two volumes, sets the test volume and runs PlayOnce through RunAttempts, then
 * restores the volumes and reports. PlayOnce makes a new player for each attempt, so no device
 * state carries over. The key and code of a failed attempt reach the report by reference.
 */
#include "audio_wave_play.h"

#include "audio_ids.h"

bool WavePlayTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    volume_ = AddSpin(IDS_P_VOLUME, IDS_T_VOLUME, 0, 15, 10, 10, &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, 0xFFFFFFFFu);
}

bool WavePlayTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AudioMixer& m = Mixer();
    // Must be read before the test volume is set, or the restore below would put back the test's
    // own value.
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
    const int32_t result = RunAttempts(retries, [&] { return PlayOnce(window, &key, &code); }, [&] {
        // Unattended runs go on to the next attempt without a prompt.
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

int32_t WavePlayTest::PlayOnce(plat::Window window, uint16_t* key, uint32_t* code) {
    auto player = MakePlayer(Checked(direct_));
    *code = player->Open(window, StationFile("tones.wav").c_str());
    if (*code != 0) {
        *key = kKeyOpenFailed;
        return 0;
    }
    int32_t result = 1;
    *code = player->PlayToEnd();
    if (*code != 0) {
        *key = kKeyPlayFailed;
        // Asked only after the file has played without error. A "no" fails the attempt with code
        // still 0, because the device itself reported no error.
        result = 0;
    } else if (IsInteractive() && PromptYesNoId(IDS_ASK_WAVE_HEARD, true) == kAnswerNo) {
        *key = kKeyWaveNotHeard;
        result = 0;
    }
    player->Close();
    return result;
}
