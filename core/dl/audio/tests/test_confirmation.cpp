// The tests an operator confirms, on the reference machine's codec: the
// scripted operator answers as a person would, acting on the codec model
// (pressing a volume button, plugging a jack) and judging from what it
// played; the faults and wrong answers give the tests' error keys.
#include <fstream>

#include "audio_fixture.h"
#include "audio_headphone_sense.h"
#include "audio_int_speaker.h"
#include "audio_mic_sense.h"
#include "audio_midi_play.h"
#include "audio_midi_volume.h"
#include "audio_mixer_volume.h"
#include "audio_mpeg_play.h"
#include "audio_volume_button.h"
#include "audio_wave_channel.h"
#include "audio_wave_play.h"
#include "audio_wave_volume.h"
#include "platform/mci.h"
#include "platform/system.h"
#include "sim/sound_codec.h"

namespace {

using namespace audiotest;
using Keys = std::vector<uint16_t>;

class Confirmation : public AudioFixture {
protected:
    void start(const std::string& lines = "") {
        use_reference_with(lines);
        write_tone(file("tones.wav"), 1000, 0.5, 0.5);
        write_tone(file("tone.wav"), 1000, 0.5, 0.2);
        write_tone(file("stone.wav"), 800, 0.5, 0.3);
        for (int n = 1; n <= 6; ++n) write_tone(file("WAVE" + std::to_string(n) + ".WAV"), 300.0 * n, 0.5, 0.2);
        std::ofstream(file("vsldiag.mid"), std::ios::binary) << "MThd" << std::string(10, '\0');
        std::ofstream(file("vsldiag.mpg"), std::ios::binary) << std::string(64, '\1');
        ASSERT_TRUE(identify());
    }
    sim::SoundCodec& codec() { return sim_->codec(); }
    // The number of the clip the codec played last; 0 for none of them.
    int played_clip() {
        const std::vector<uint8_t> played = codec().last_played();
        for (int n = 1; n <= 6; ++n) {
            plat::WaveFormat f;
            std::vector<uint8_t> data;
            plat::mci_read_wave_file(file("WAVE" + std::to_string(n) + ".WAV"), &f, &data);
            if (data == played) return n;
        }
        return 0;
    }
};

TEST_F(Confirmation, WavePlayIsConfirmedByTheOperatorAndFailsOnNo) {
    start();
    auto* test = any_test<WavePlayTest>();
    ASSERT_TRUE(test);
    AudioMixer m;
    ASSERT_EQ(m.SetVolume(kLineWaveOut, 0x12345678u), 0u);
    uint32_t before = 0;
    m.GetVolume(kLineWaveOut, &before);

    // Unattended: played without a question.
    Heard out = run(*test);
    EXPECT_TRUE(out.passed);
    EXPECT_TRUE(out.asked.empty());
    std::vector<uint8_t> clip;
    plat::WaveFormat f;
    plat::mci_read_wave_file(file("tones.wav"), &f, &clip);
    EXPECT_EQ(codec().last_played(), clip);

    fwtest::FrontEndDouble yes;
    yes.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
    EXPECT_TRUE(run(*test, yes, true).passed);
    EXPECT_EQ(yes.of(WM_DL_PROMPT_YES_NO).at(0).text, "Did you hear the Waveform playback?");

    // No, twice (Retries 1): key 8 without an MCI code; the prompt between.
    out = run(*test, true);
    EXPECT_FALSE(out.passed);
    EXPECT_EQ(out.keys, (Keys{33, 4, 8}));
    EXPECT_TRUE(out.texts.empty());
    EXPECT_EQ(out.asked.size(), 3u);
    uint32_t after = 0;
    m.GetVolume(kLineWaveOut, &after);
    // Restored through SetVolume's packing, which swaps the halves back.
    EXPECT_EQ(after, before >> 16 | before << 16);

    // Through DirectSound; and a clip that is not there.
    set_selected(test->FindControl("DirectSnd"), 1);
    EXPECT_TRUE(run(*test).passed);
    EXPECT_EQ(codec().last_played(), clip);
    set_selected(test->FindControl("DirectSnd"), 0);
    std::remove(file("tones.wav").c_str());
    out = run(*test);
    EXPECT_EQ(out.keys, (Keys{33, 4, 2}));
    EXPECT_EQ(out.texts, std::vector<std::string>{"Audio File Not Found"});
}

TEST_F(Confirmation, MidiAndMpegPlayTests) {
    // Factory stations have the MPEG player.
    ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "FactoryPrompts", "YES"));
    start();
    auto* midi = any_test<MidiPlayTest>();
    auto* mpeg = any_test<MPEGPlayTest>();
    ASSERT_TRUE(midi && mpeg);
    EXPECT_TRUE(run(*midi).passed);
    EXPECT_EQ(run(*midi, true).keys, (Keys{34, 7, 9}));

    // Unattended, a clip that played passes; an operator's No fails.
    Heard out = run(*mpeg);
    EXPECT_TRUE(out.passed);
    EXPECT_TRUE(out.asked.empty());
    fwtest::FrontEndDouble yes;
    yes.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
    EXPECT_TRUE(run(*mpeg, yes, true).passed);
    EXPECT_EQ(yes.of(WM_DL_PROMPT_YES_NO).at(0).text, "Did the MPEG file play?");
    EXPECT_EQ(run(*mpeg, true).keys, (Keys{37, 3, 37}));

    // Without the MIDI file: at once, without the test window.
    std::remove(file("vsldiag.mid").c_str());
    fwtest::FrontEndDouble front;
    EXPECT_EQ(run(*midi, front).keys, (Keys{34, 7, 2}));
    EXPECT_TRUE(front.of(WM_DL_ACQUIRE_TEST_WINDOW).empty());
}

TEST_F(Confirmation, VolumeTestsNeedTheReadBackToRise) {
    start();
    auto* mixer = any_test<MixerVolumeTest>();
    auto* wave = any_test<WaveVolumeTest>();
    auto* midi = any_test<MidiVolumeTest>();
    ASSERT_TRUE(mixer && wave && midi);
    for (DiagnosticTest* t : {static_cast<DiagnosticTest*>(mixer), static_cast<DiagnosticTest*>(wave),
                              static_cast<DiagnosticTest*>(midi)})
        EXPECT_TRUE(run(*t).passed) << t->GetKeyword();

    // Interactive: the operator's answer decides; the left channel first.
    fwtest::FrontEndDouble yes;
    for (int i = 0; i < 3; ++i) yes.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
    EXPECT_TRUE(run(*wave, yes, true).passed);
    EXPECT_EQ(yes.of(WM_DL_PROMPT_YES_NO).size(), 3u);
    EXPECT_EQ(run(*mixer, true).keys, (Keys{36, 9, 5}));

    // No channel chosen: key 55, nothing played.
    for (const char* box : {"Left Chl", "Right Chl", "Multi Chl"}) set_selected(wave->FindControl(box), 0);
    const uint32_t plays = codec().plays();
    EXPECT_EQ(run(*wave).keys, (Keys{33, 6, 55}));
    EXPECT_EQ(codec().plays(), plays);
}

TEST_F(Confirmation, ACodecThatRoundsVolumesFailsTheUnattendedSteps) {
    start("sound-fault volume-step=0x4000\n");
    EXPECT_EQ(run(*any_test<MixerVolumeTest>()).keys, (Keys{36, 9, 5}));
    auto* midi = any_test<MidiVolumeTest>();
    set_selected(midi->FindControl("Left Chl"), 0);
    EXPECT_EQ(run(*midi).keys, (Keys{34, 8, 6}));
    // Four steps of 4000h each still rise.
    auto* wave = any_test<WaveVolumeTest>();
    set_selected(wave->FindControl("Left Chl"), 0);
    set_selected(wave->FindControl("Right Chl"), 0);
    set_spin(wave->FindControl("MaxVolume"), 0);
    EXPECT_TRUE(run(*wave).passed);
}

TEST_F(Confirmation, VolumeButtonsPressedByTheOperator) {
    start();
    auto* test = any_test<MixerVolumeButtonTest>();
    ASSERT_TRUE(test);
    struct Case {
        bool up, down;
        Keys keys;
    };
    for (const Case& c : {Case{true, true, {}}, Case{false, true, {36, 20, 49}}, Case{true, false, {36, 20, 50}}}) {
        fwtest::FrontEndDouble front;
        front.operate(WM_DL_PROMPT_OK, [&](const fwtest::Received& r) -> std::optional<int32_t> {
            if (r.text == "Please press the volume up button" && c.up) codec().press_volume_button(true);
            if (r.text == "Please press the volume down button" && c.down) codec().press_volume_button(false);
            return kAnswerOk;
        });
        const Heard out = run(*test, front, true);
        EXPECT_EQ(out.passed, c.keys.empty());
        EXPECT_EQ(out.keys, c.keys);
        uint32_t master = 0;
        AudioMixer().GetVolume(kLineOutput, &master);
        EXPECT_EQ(master, kVolumeRest);
    }
    // Nobody at the machine: the volume never moves.
    EXPECT_EQ(run(*test).keys, (Keys{36, 20, 49}));
}

TEST_F(Confirmation, WaveChannelNeedsTheNumberThatPlayed) {
    start();
    auto* test = any_test<WaveChannelTest>();
    ASSERT_TRUE(test);
    // The operator listens until a clip has played, then types its number.
    auto listener = [this](int offset) {
        return [this, offset, since = -1](const fwtest::Received&) mutable -> std::optional<int32_t> {
            const auto plays = static_cast<int>(codec().plays());
            if (since < 0) since = plays;
            if (plays == since) return std::nullopt;
            since = -1;
            return played_clip() + offset;
        };
    };
    fwtest::FrontEndDouble front;
    front.operate(WM_DL_PROMPT_NUMBER, listener(0));
    Heard out = run(*test, front, true);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(front.of(WM_DL_PROMPT_NUMBER).size(), 3u);
    EXPECT_EQ(out.asked.at(0), "Prepare to listen to the Wave Channel Test");

    set_spin(test->FindControl("Retries"), 0);
    fwtest::FrontEndDouble wrong;
    wrong.operate(WM_DL_PROMPT_NUMBER, listener(1));
    EXPECT_EQ(run(*test, wrong, true).keys, (Keys{33, 11, 27}));
    set_selected(test->FindControl("Left Chl"), 0);
    set_selected(test->FindControl("Multi Chl"), 0);
    fwtest::FrontEndDouble right;
    right.operate(WM_DL_PROMPT_NUMBER, [](const fwtest::Received&) { return std::optional<int32_t>(7); });
    EXPECT_EQ(run(*test, right, true).keys, (Keys{33, 11, 28}));
}

TEST_F(Confirmation, InternalSpeakerNeedsYesWhileABurstSounds) {
    start();
    auto* test = any_test<WaveIntSpkrTest>();
    ASSERT_TRUE(test);
    set_spin(test->FindControl("Retries"), 0);
    // On the test clock a burst lasts until the operator acts.
    for (int32_t answer : {kAnswerYes, kAnswerNo}) {
        fwtest::FrontEndDouble front;
        front.operate(WM_DL_PROMPT_YES_NO, [&](const fwtest::Received& r) -> std::optional<int32_t> {
            if (r.text != "Do you hear the tone?") return kAnswerOk;
            if (!codec().playing(0)) return std::nullopt;
            return answer;
        });
        const Heard out = run(*test, front, true);
        EXPECT_EQ(out.passed, answer == kAnswerYes) << (out.keys.empty() ? 0 : out.keys[2]);
        if (answer == kAnswerNo) {
            EXPECT_EQ(out.keys, (Keys{33, 29, 70}));
        }
    }
    // An answer before the first burst, on the real clock.
    plat::set_clock(nullptr);
    fwtest::FrontEndDouble early;
    early.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
    const uint32_t plays = codec().plays();
    EXPECT_EQ(run(*test, early, true).keys, (Keys{33, 29, 70}));
    EXPECT_EQ(codec().plays(), plays);
    EXPECT_EQ(early.of(WM_DL_PROMPT_YES_NO).size(), 2u);  // and the acknowledgement after it
}

class Sense : public Confirmation {
protected:
    void SetUp() override {
        Confirmation::SetUp();
        plat::set_os_profile(plat::OsProfile::Win98);
    }
    // The operator plugs the jack when asked to connect it and pulls it
    // when asked to disconnect it, as told.
    void plug_and_pull(fwtest::FrontEndDouble& front, uint8_t jack, bool pulls) {
        front.operate(WM_DL_PROMPT_OK, [this, jack, pulls](const fwtest::Received& r) -> std::optional<int32_t> {
            if (r.text.find("disconnect") != std::string::npos) {
                if (pulls) codec().set_jacks(codec().jacks() & ~jack);
            } else if (r.text.find("connect") != std::string::npos) {
                codec().set_jacks(codec().jacks() | jack);
            }
            return kAnswerOk;
        });
    }
};

TEST_F(Sense, APlugMustBeSensedInAndThenOut) {
    start("sound-jacks headphone=yes mic=no\n");
    auto* headphone = any_test<HeadphoneSenseTest>();
    auto* mic = any_test<MicSenseTest>();
    ASSERT_TRUE(headphone && mic);

    fwtest::FrontEndDouble pulls;
    plug_and_pull(pulls, 1, true);
    Heard out = run(*headphone, pulls, true);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(out.asked, std::vector<std::string>{"Please disconnect the Headphone."});

    // The microphone is not in: presence fails first; the retry asks for it.
    fwtest::FrontEndDouble plugs;
    plug_and_pull(plugs, 2, true);
    out = run(*mic, plugs, true);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(out.asked, (std::vector<std::string>{"Please connect the Mic.", "Please disconnect the Mic."}));

    // Nobody pulls the plug: the absence fails, twice.
    codec().set_jacks(3);
    fwtest::FrontEndDouble stays;
    plug_and_pull(stays, 2, false);
    EXPECT_EQ(run(*mic, stays, true).keys, (Keys{32, 16, 46}));
    codec().set_jacks(0);
    EXPECT_EQ(run(*headphone).keys, (Keys{33, 17, 36}));
    EXPECT_TRUE(library_->State().headphonePresenceFailed);
}

TEST_F(Sense, WhereTheByteCannotBeReadTheTestIsNotSupported) {
    start("sound-jacks headphone=yes mic=yes\n");
    auto* headphone = any_test<HeadphoneSenseTest>();
    auto* mic = any_test<MicSenseTest>();
    // The same tests once the system reads no sense byte.
    plat::set_os_profile(plat::OsProfile::WinXp);
    uint8_t sense = 0;
    EXPECT_TRUE(ReadAudioSenseByteEx(&sense));
    fwtest::FrontEndDouble front;
    EXPECT_EQ(run(*headphone, front).keys, (Keys{33, 17, 35}));
    EXPECT_EQ(front.of(WM_DL_PROMPT_OK).size(), 0u);
    const Heard out = run(*mic);
    EXPECT_EQ(out.keys, (Keys{32, 16, 33}));
    EXPECT_EQ(out.texts, std::vector<std::string>{});
}

TEST_F(Confirmation, SenseTestsExistOnlyOnTheNineXFamily) {
    start();
    EXPECT_EQ(any_test<HeadphoneSenseTest>(), nullptr);
    EXPECT_EQ(any_test<MicSenseTest>(), nullptr);
    uint8_t sense = 0;
    EXPECT_TRUE(ReadAudioSenseByteEx(&sense));  // the NT family reads no byte
}

}  // namespace
