// The recording tests on the reference machine's codec: the record
// waveform test records in the format and for the time asked and plays the
// recording back until the operator answers; the total noise test measures
// the loop-back fixture's noise against its limit.
#include <fstream>

#include "audio_fixture.h"
#include "dsound.h"
#include "platform/mci.h"
#include "recording_tests.h"
#include "sim/sound_codec.h"

namespace {

using namespace audiotest;
using Keys = std::vector<uint16_t>;

class Recording : public AudioFixture {
protected:
    void start(const std::string& lines = "", uint32_t userLevel = 0) {
        use_reference_with(lines);
        if (userLevel) SetUserLevelEx(kAudioModuleName, userLevel);
        write_tone(file("silence.wav"), 1000, 0.0, 1.0, 22050, 2, 8);
        identify();
    }
    // The recording's format and sample bytes.
    static plat::WaveFormat recorded(std::vector<uint8_t>* data) {
        plat::WaveFormat f;
        EXPECT_EQ(plat::mci_read_wave_file("tempfile.wav", &f, data), 0u);
        return f;
    }
};

TEST_F(Recording, TheRecordingHasTheFormatAndLengthAsked) {
    start();
    auto* test = test_of<RecordWaveformTest>();
    ASSERT_TRUE(test);
    EXPECT_EQ(test->GetRecordFormat(), 1u);
    fwtest::FrontEndDouble front;
    front.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
    Outcome out = launch(*test, front, true);
    EXPECT_TRUE(out.passed);
    ASSERT_GE(out.prompts.size(), 3u);
    EXPECT_EQ(out.prompts[0], "Connect the microphone, press OK,\r\nand record for five seconds.");
    EXPECT_EQ(out.prompts[1], "Prepare to listen to the playback");
    std::vector<uint8_t> data;
    plat::WaveFormat f = recorded(&data);
    EXPECT_EQ(f.rate, 11025u);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.bits, 8);
    EXPECT_EQ(data.size(), 5u * 11025);
    EXPECT_EQ(sim_->codec().last_played(), data);  // the recording was played back

    // 22.05 kHz 16-bit stereo for one second, through DirectSound too.
    set_selected(test->FindControl("11_M_8"), 0);
    set_selected(test->FindControl("22_S_16"), 1);
    set_spin(test->FindControl("RecTime"), 1000);
    EXPECT_EQ(test->GetRecordFormat(), 128u);
    for (uint8_t direct : {0, 1}) {
        set_selected(test->FindControl("DirectSnd"), direct);
        fwtest::FrontEndDouble yes;
        yes.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
        EXPECT_TRUE(launch(*test, yes, true).passed);
        f = recorded(&data);
        EXPECT_EQ(f.rate, 22050u);
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.bits, 16);
        EXPECT_EQ(data.size(), 88200u);
    }

    // Unattended nobody hears it: key 11 without an MCI code.
    out = launch(*test);
    EXPECT_EQ(out.keys, (Keys{32, 5, 11}));
    EXPECT_TRUE(out.texts.empty());
}

TEST_F(Recording, ABusyRecorderFailsEveryAttempt) {
    start("sound-fault busy=in\n");
    fwtest::FrontEndDouble front;
    const Outcome out = launch(*test_of<RecordWaveformTest>(), front, true);
    EXPECT_EQ(out.keys, (Keys{32, 5, 4}));
    EXPECT_EQ(out.texts, std::vector<std::string>{"Inputs In Use"});
    // The operator was asked to speak in both attempts; nothing played.
    EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 2u);
    EXPECT_TRUE(front.of(WM_DL_PROMPT_YES_NO).empty());
}

TEST_F(Recording, AFactoryOperatorHearsTheRecordingUntilAnswering) {
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "YES"));
    std::ofstream(file("audio.ini")) << "[Test]\nDriver=Vastel\n";  // the station's driver filter
    start("", ZVX_UL_FACTORY_LINE);
    auto* test = test_of<RecordWaveformTest>();
    ASSERT_TRUE(test);
    set_spin(test->FindControl("RecTime"), 1000);
    // The operator answers once it has heard the recording three times.
    fwtest::FrontEndDouble front;
    const uint32_t before = sim_->codec().plays();
    front.operate(WM_DL_PROMPT_YES_NO, [&](const fwtest::Received&) -> std::optional<int32_t> {
        if (sim_->codec().plays() < before + 3) return std::nullopt;
        return kAnswerYes;
    });
    const Outcome out = launch(*test, front, true);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(out.prompts.at(0), "Connect the microphone, press OK and record");
    EXPECT_GE(sim_->codec().plays(), before + 3);
}

TEST_F(Recording, NoiseAboveTheLimitFails) {
    start();
    auto* test = test_of<TotalNoiseTest>();
    ASSERT_TRUE(test);
    // The fixture's DC offset and noise stay within a level of 2.
    set_spin(test->FindControl("NoiseLevel"), 2);
    EXPECT_TRUE(launch(*test).passed);
    std::vector<uint8_t> data;
    const plat::WaveFormat f = recorded(&data);
    EXPECT_EQ(f.rate, 22050u);
    EXPECT_EQ(data.size(), 22050u);  // 500 ms, 8-bit stereo

    use_reference_with("sound-fixture gain=-3 noise=-20\n");
    const Outcome out = launch(*test);
    EXPECT_EQ(out.keys, (Keys{33, 30, 69}));
    EXPECT_TRUE(out.texts.empty());

    std::remove(file("silence.wav").c_str());
    EXPECT_EQ(launch(*test).keys, (Keys{33, 30, 2}));
}

TEST(TotalNoise, PeakLevelOfTheGroups) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t peak;
    };
    std::vector<uint8_t> late(32, 128);
    late[12] = 0;  // only the second half of a group deviates
    std::vector<uint8_t> silent(64, 128);
    std::vector<uint8_t> group = {0, 255, 128, 128, 128, 128, 128, 128, 128};
    std::vector<uint8_t> last(16, 128);
    last[8] = 0;  // the final group is never used
    for (const Case& c : {Case{silent, 0}, Case{late, 0}, Case{group, 63}, Case{std::vector<uint8_t>(8, 0), 0},
                          Case{last, 0}})
        EXPECT_EQ(TotalNoiseTest::PeakLevel(c.bytes.data(), c.bytes.size()), c.peak);
}

TEST_F(Recording, DirectSoundKeepsTenSecondsAndCountsSamples) {
    use_reference_with("");
    DSoundRec rec;
    EXPECT_EQ(rec.Open(3), kDSBadFormat);
    ASSERT_EQ(rec.Open(32), 0u);
    const uint64_t start = plat::tick_count64();
    ASSERT_EQ(rec.Record(12000, file("long.wav").c_str()), 0u);
    EXPECT_GE(plat::tick_count64() - start, 12000u);
    std::vector<uint8_t> data;
    plat::WaveFormat f;
    ASSERT_EQ(plat::mci_read_wave_file(file("long.wav"), &f, &data), 0u);
    EXPECT_EQ(data.size(), 10u * 44100);
    // The fact chunk holds the sample count: bytes over bytes per sample.
    ASSERT_EQ(rec.Record(1000, file("short.wav").c_str()), 0u);
    plat::MmFile in;
    ASSERT_TRUE(in.open_read(file("short.wav")));
    plat::MmChunk riff, fact;
    ASSERT_TRUE(in.descend(&riff, nullptr));
    ASSERT_TRUE(in.descend(&fact, &riff, plat::fourcc("fact")));
    uint8_t count[4] = {};
    ASSERT_EQ(in.read(count, 4), 4);
    EXPECT_EQ(count[0] | count[1] << 8 | count[2] << 16, 44100);

    DSoundPlay play;
    EXPECT_EQ(play.Play(), kDSUninitialized);
    ASSERT_EQ(play.Open(0, file("short.wav").c_str()), 0u);
    EXPECT_EQ(play.PlayToEnd(), 0u);
    EXPECT_TRUE(play.IsDone());
    EXPECT_GE(plat::tick_count64() - start, 13000u);
}

}  // namespace
