// Playing and recording through the codec model: a tone played on the
// wave output arrives at the recorder through the fixture at its frequency
// and level; the model's faults come back as the MCI codes the tests report.
#include <cmath>
#include <fstream>
#include <numbers>

#include "audio_fixture.h"
#include "audio_mixer.h"
#include "audio_test_base.h"
#include "platform/mci.h"
#include "audio_wave_devices.h"

namespace {

using namespace audiotest;

class Playback : public AudioFixture {
protected:
    // Plays the tone, records 1 s at 22.05 kHz 8-bit stereo (key 32) from
    // the selected source and measures both channels.
    struct Levels {
        double left = 0, right = 0, noise = 0;
        uint32_t play = 0, record = 0;
        uint32_t bytes = 0;
    };
    Levels play_and_record(double frequency = 1000, double amplitude = 0.5, double measured = 1000) {
        Levels out;
        const std::string tone = file("tone.wav"), rec = file("tempfile.wav");
        write_tone(tone, frequency, amplitude, 2.0);
        MCIWaveDevicePlay player;
        MCIWaveDeviceRec recorder;
        out.play = player.Open(0, tone.c_str());
        if (out.play == 0) out.play = player.Play();
        out.record = recorder.Open(32);
        if (out.record == 0) out.record = recorder.Record(1000, rec.c_str());
        player.Close();
        recorder.Close();
        uint16_t key = 0;
        uint8_t* data = nullptr;
        uint32_t length = 0;
        if (!AudioTest::ReadWaveData(&key, &data, &length, rec.c_str())) return out;
        out.bytes = length;
        out.left = MeasureTonePower(data, length, 22050, measured, 2, 0);
        out.right = MeasureTonePower(data, length, 22050, measured, 2, 1);
        out.noise = MeasureNoisePower(data, length).level;
        AudioTest::FreeWaveData(&data);
        return out;
    }
};

TEST_F(Playback, AToneArrivesThroughTheFixtureAtItsLevel) {
    use_reference_with("");
    AudioMixer m;
    ASSERT_EQ(m.SetVolume(kLineOutput, 0xFFFFFFFFu), 0u);
    ASSERT_EQ(m.SetVolume(kLineWaveOut, 0xFFFFFFFFu), 0u);
    const Levels l = play_and_record(1000, 0.5);
    ASSERT_EQ(l.play, 0u);
    ASSERT_EQ(l.record, 0u);
    EXPECT_EQ(l.bytes, 44100u);
    // Half scale through -3 dB: 127 x 0.5 x 0.708 x 22050 / 2 in power.
    const double expected = 20 * std::log10(127 * 0.5 * std::pow(10, -3.0 / 20) * 22050 / 2);
    EXPECT_NEAR(l.left, expected, 0.5);
    EXPECT_NEAR(l.right, expected, 0.5);
    // A tone at another frequency is not what the bin of 1 kHz hears.
    EXPECT_LT(play_and_record(2500, 0.5, 1000).left, expected - 30);
    EXPECT_NEAR(play_and_record(2500, 0.5, 2500).left, expected, 0.5);
}

TEST_F(Playback, MixerSettingsAndFaultsShapeWhatIsRecorded) {
    use_reference_with("sound-fault dead=right\n");
    AudioMixer m;
    const Levels full = play_and_record();
    EXPECT_GT(full.left, 100);
    EXPECT_LT(full.right, full.left - 30);  // crosstalk only

    // Half the wave volume, and so half every recording source's: 12 dB down.
    ASSERT_EQ(m.SetVolume(kLineWaveOut, 0x80008000u), 0u);
    EXPECT_NEAR(play_and_record().left, full.left - 12.04, 0.3);
    // A muted output, or the microphone (mono, the left channel) selected.
    ASSERT_EQ(m.SetMute(kLineWaveOut, 1), 0u);
    EXPECT_LT(play_and_record().left, 40);
    ASSERT_EQ(m.SetMute(kLineWaveOut, 0), 0u);
    ASSERT_EQ(m.SelectRecordSourceByName(kLineMicIn, 1), 0u);
    const Levels mic = play_and_record();
    EXPECT_GT(mic.right, 90);
    // The CD input hears nothing of the output: the noise floor.
    ASSERT_EQ(m.SelectRecordSourceByName(kLineCdIn, 1), 0u);
    const Levels cd = play_and_record();
    EXPECT_EQ(cd.left, kToneFloorDb);
    EXPECT_EQ(cd.noise, kNoiseFloorDb);
}

TEST_F(Playback, AHeadphoneMutesTheLineOutWhenTheFixtureSaysSo) {
    use_reference_with("");
    EXPECT_GT(play_and_record().left, 100);
    sim_->codec().set_jacks(1);
    EXPECT_LT(play_and_record().left, 60);
    uint8_t jacks = 0;
    ASSERT_TRUE(plat::sound().jack_sense(&jacks));
    EXPECT_EQ(jacks, 1);
}

TEST_F(Playback, BusyDevicesAndShortCapturesComeBackAsMciCodes) {
    use_reference_with("sound-fault busy=out\nsound-fault busy=in\n");
    const Levels busy = play_and_record();
    EXPECT_EQ(busy.play, plat::kMciErrWaveOutputsInUse);
    EXPECT_EQ(busy.record, plat::kMciErrWaveInputsInUse);
    EXPECT_EQ(AudioTest::GetMciErrorTextId(busy.play), 2430u);

    use_reference_with("sound-fault short-capture=250\n");
    const Levels s = play_and_record();
    EXPECT_EQ(s.record, 0u);
    EXPECT_EQ(s.bytes, 22050u / 4 * 2);
}

TEST_F(Playback, PlayToEndWaitsForTheEndOnThePlatformClock) {
    use_reference_with("");
    const std::string tone = file("tone.wav");
    write_tone(tone, 1000, 0.5, 0.5);
    MCIWaveDevicePlay player;
    ASSERT_EQ(player.Open(0, tone.c_str()), 0u);
    EXPECT_FALSE(player.IsDone());
    const uint64_t start = plat::tick_count64();
    ASSERT_EQ(player.PlayToEnd(), 0u);
    EXPECT_GE(plat::tick_count64() - start, 500u);
    EXPECT_TRUE(player.IsDone());
    EXPECT_FALSE(plat::sound().playing(0));
    ASSERT_EQ(player.Rewind(), 0u);
    EXPECT_FALSE(player.IsDone());
    // Opening a file that is not there is the MCI's own code.
    MCIWaveDevicePlay other;
    EXPECT_EQ(other.Open(0, file("none.wav").c_str()), plat::kMciErrFileNotFound);
}

TEST_F(Playback, TheSequencerAndTheVideoPlayerOpenWhereTheMachineHasThem) {
    use_reference_with("");
    std::ofstream(file("vsldiag.mid"), std::ios::binary) << "MThd" << std::string(10, '\0');
    MCIMidiDevice midi;
    ASSERT_EQ(midi.Open(file("vsldiag.mid").c_str()), 0u);
    EXPECT_EQ(midi.Play(0, kMciPlayWait), 0u);
    EXPECT_TRUE(midi.IsAtEnd());
    uint32_t id = 0;
    ASSERT_EQ(plat::mci_open(plat::MciType::DigitalVideo, "", &id), 0u);
    std::string name;
    EXPECT_EQ(plat::mci_info_product(id, &name), 0u);
    EXPECT_EQ(name, "Vastel VS-MPEG Player");
    EXPECT_EQ(plat::mci_close(id), 0u);
    EXPECT_EQ(plat::mci_close(id), plat::kMciErrInvalidDeviceId);
}

}  // namespace
