/*
 * Plays a tone while StepPlayer changes the playback volume for a selected channel. Execute opens
 * the file once in player_ and hands the attempts to RunChannels; TestChannel supplies the
 * settings for one channel row. TestChannel uses player_ without checking it, so it needs the
 * player that Execute has made and opened.
 */
#include "audio_wave_volume.h"

#include <algorithm>

#include "audio_ids.h"

bool WaveVolumeTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    maxVolume_ = AddSpin(IDS_P_MAX_VOLUME, IDS_T_MAX_VOLUME, 0, 15, 10, 10, &ok);
    AddChannelBoxes(&ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, 0xFFFFFFFFu);
}

bool WaveVolumeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AudioMixer& m = Mixer();
    const uint32_t master = SaveVolume(kLineOutput), wave = SaveVolume(kLineWaveOut);
    player_ = MakePlayer(Checked(direct_));
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    // With no channel selected the test fails at once, before the mixer is changed or a file is
    // opened.
    if (!AnyChannel()) {
        key = kKeyNoChannel;
    } else {
        m.SelectOutputSource(kLineWaveOut, 1);
        m.SetMute(kLineOutput, 0);
        m.SetMute(kLineWaveOut, 0);
        code = player_->Open(window, StationFile("tone.wav").c_str());
        if (code != 0) {
            key = kKeyOpenFailed;
        } else {
            result = RunChannels(retries, &key, &code);
            // The wave volume is put back while the player is still open; the restore below also
            // covers the path where the open failed.
            m.SetVolume(kLineWaveOut, wave);
            player_->Close();
        }
        m.SetVolume(kLineOutput, master);
        m.SetVolume(kLineWaveOut, wave);
    }
    player_.reset();
    ReportAudioResult(result, family, kTestWaveVolume, key, code);
    FreeMessageArea();
    return true;
}

int32_t WaveVolumeTest::TestChannel(int row, uint16_t* key, uint32_t* code) {
    // Both the wave and the output line are handed over for stepping, and the count of 2 passed
    // below must match this list.
    static const uint32_t kSet[] = {kLineWaveOut, kLineOutput};
    return StepPlayer(*player_, row, Value(maxVolume_, 10), kSet, 2, kLineWaveOut, false, key, code);
}
