/*
 * Steps the main output volume for each chosen channel while a wave file plays. Execute creates
 * and opens the player, and the base class's RunChannels comes back through RunChannel to
 * TestChannel, which leaves the stepping to StepPlayer.
 */
#include "audio_mixer_volume.h"

#include <algorithm>

#include "audio_ids.h"

bool MixerVolumeTest::CreateTestRecord() {
    bool ok = BeginParameters();
    maxVolume_ = AddSpin(IDS_P_MAX_VOLUME, IDS_T_MAX_VOLUME, 0, 15, 10, 10, &ok);
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    AddChannelBoxes(&ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, 0xFFFFFFFFu);
}

bool MixerVolumeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    const uint32_t master = SaveVolume(kLineOutput);
    player_ = MakePlayer(Checked(direct_));
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    // Without a channel the file is not opened. The saved volume is put back only in the last
    // branch, the one that runs the steps.
    if (!AnyChannel()) {
        key = kKeyNoChannel;
    } else if ((code = player_->Open(window, StationFile("tone.wav").c_str())) != 0) {
        key = kKeyOpenFailed;
    } else {
        AcquireTestWindow();
        result = RunChannels(retries, &key, &code);
        ReleaseTestWindow();
        Mixer().SetVolume(kLineOutput, master);
        player_->Close();
    }
    // Frees the player on all three paths, including a failed open.
    player_.reset();
    ReportAudioResult(result, family, kTestMixerVolume, key, code);
    FreeMessageArea();
    return true;
}

// Dereferences player_, so it may run only while Execute holds the player.
int32_t MixerVolumeTest::TestChannel(int row, uint16_t* key, uint32_t* code) {
    static const uint32_t kSet[] = {kLineOutput};
    return StepPlayer(*player_, row, Value(maxVolume_, 10), kSet, 1, kLineOutput, true, key, code);
}
