/*
 * Plays one of six numbered recordings on the left, on the right and then on both channels, and
 * passes when the operator types the number heard. Execute prepares the mixer, volume_ and
 * player_, then repeats TestChannels until a pass, a terminate request or the last retry.
 * TestChannels reaches TestRow through one wrapper per channel, and TestRow relies on the volume
 * and player set by Execute. A failure travels back through key and code to the final report.
 */
#include "audio_wave_channel.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "audio_ids.h"
#include "platform/clock.h"

namespace {

// The mask keeps part of a packed volume and sets the rest to zero: 0xAAAAAAAA under 0xFFFF0000
// becomes 0xAAAA0000.
struct ChannelCheck {
    uint32_t status;
    uint32_t mask;
    uint16_t key;
};
constexpr ChannelCheck kChecks[3] = {
    {IDS_TESTING_LEFT, 0xFFFF0000u, kKeyLeftNotDetected},
    {IDS_TESTING_RIGHT, 0x0000FFFFu, kKeyRightNotDetected},
    {IDS_TESTING_BOTH, 0xFFFFFFFFu, kKeyBothNotDetected},
};
constexpr uint32_t kRepeatPauseMs = 500;

}  // namespace

bool WaveChannelTest::CreateTestRecord() {
    bool ok = BeginParameters();
    retries_ = AddSpin(IDS_P_RETRIES, IDS_T_RETRIES, 0, 5, 1, 1, &ok);
    volumeSpin_ = AddSpin(IDS_P_VOLUME, IDS_T_VOLUME, 0, 15, 10, 10, &ok);
    channels_[0] = AddCheck(IDS_P_LEFT, IDS_T_LEFT, 1, 1, &ok);
    channels_[1] = AddCheck(IDS_P_RIGHT, IDS_T_RIGHT, 1, 1, &ok);
    channels_[2] = AddCheck(IDS_P_MULTI, IDS_T_MULTI, 1, 1, &ok);
    direct_ = AddCheck(IDS_P_DIRECT_SOUND, IDS_T_DIRECT_SOUND, 0, 0, &ok);
    return EndParameters(ok, kUserLevelsTechnical);
}

bool WaveChannelTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint16_t family = Family();
    const int32_t retries = Value(retries_, 1);
    AudioMixer& m = Mixer();
    const uint32_t master = SaveVolume(kLineOutput), wave = SaveVolume(kLineWaveOut);
    volume_ = PackedVolume(Value(volumeSpin_, 10));
    player_ = MakePlayer(Checked(direct_));
    m.SelectOutputSource(kLineWaveOut, 1);
    m.SetMute(kLineOutput, 0);
    m.SetMute(kLineWaveOut, 0);
    AcquireTestWindow();
    int32_t result = 0;
    uint16_t key = 0;
    uint32_t code = 0;
    // Retries come on top of the first attempt, so a value of 1 allows two. Any result other than
    // 0 ends the loop.
    for (int32_t n = 0; n <= retries && result == 0; ++n) {
        ReportProgress(n, 0, retries + 1);
        result = TestChannels(window, &key, &code);
        if (!result && n == 0) PromptOkId(IDS_VERIFY_SPEAKERS);
        // A terminate request replaces even a pass with -1.
        if (CheckTerminate()) result = -1;
    }
    ReleaseTestWindow();
    m.SetVolume(kLineWaveOut, wave);
    m.SetVolume(kLineOutput, master);
    player_.reset();
    ReportAudioResult(result, family, kTestWaveChannel, key, code);
    FreeMessageArea();
    return true;
}

int32_t WaveChannelTest::TestChannels(plat::Window window, uint16_t* key, uint32_t* code) {
    if (Checked(channels_[0]) && !TestLeft(window, key, code)) return 0;
    if (Checked(channels_[1]) && !TestRight(window, key, code)) return 0;
    if (Checked(channels_[2]) && !TestBoth(window, key, code)) return 0;
    return 1;
}

int32_t WaveChannelTest::TestRow(plat::Window window, int row, uint16_t* key, uint32_t* code) {
    const ChannelCheck& c = kChecks[row];
    // The index runs from 0 to 5 but the operator types 1 to 6: index 2 plays WAVE3.WAV and
    // expects 3.
    const uint32_t index = FirstRandom(ClockSeconds()) % 6;
    *code = player_->Open(window, StationFile(kFiles[index]).c_str());
    if (*code != 0) {
        *key = kKeyOpenFailed;
        return 0;
    }
    PostStatusLineId(c.status, kAudioAllLevels, true);
    Mixer().SetVolume(kLineOutput, volume_ & c.mask);
    Mixer().SetVolume(kLineWaveOut, volume_ & c.mask);
    PromptNumberId(IDS_PREPARE_CHANNEL_TEST, false);
    int32_t result = 1;
    int32_t answer = kAnswerPending;
    bool playing = true;
    // The file repeats until the operator has typed a number.
    while (answer == kAnswerPending) {
        if (playing) {
            *code = player_->PlayToEnd();
            // After a play error the loop stays silent but keeps polling, so the row ends only
            // once the prompt is answered.
            if (*code != 0) {
                *key = kKeyPlayFailed;
                result = 0;
                playing = false;
            } else {
                player_->Rewind();
            }
        }
        Sleep(kRepeatPauseMs);
        answer = PollPromptResponse();
    }
    // A play error keeps its own key whatever was typed. A wrong number is no device error, so
    // code goes back to 0.
    if (result && answer != static_cast<int32_t>(index + 1)) {
        *key = c.key;
        *code = 0;
        result = 0;
    }
    player_->Close();
    return result;
}
