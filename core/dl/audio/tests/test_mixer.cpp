// The mixer map over the codec model: line kinds by name, volumes with the
// packed halves, mutes, list items and recording sources by name, the
// settings file's overrides and a machine without a mixer.
#include <fstream>

#include "audio_fixture.h"
#include "audio_mixer.h"
#include "platform/sound.h"

namespace {

using namespace audiotest;

class Mixer : public AudioFixture {
protected:
    std::vector<int32_t> values(uint32_t control) {
        std::vector<int32_t> v;
        EXPECT_EQ(plat::sound().mixer_get(0, control, &v), plat::kMmOk);
        return v;
    }
};

TEST_F(Mixer, TheReferenceCodecMapsEveryLineByItsName) {
    use_reference_with("");
    AudioMixer m;
    ASSERT_TRUE(m.IsValid());
    EXPECT_EQ(m.GetOutputSourceCount(), 7u);
    EXPECT_EQ(m.GetInputSourceCount(), 5u);
    // Sources of the output: Wave, SW Synth, CD Audio, Line In, Microphone, PC Speaker, Aux.
    EXPECT_EQ(m.GetOutputSourceIndex(kLineWaveOut), 0u);
    EXPECT_EQ(m.GetOutputSourceIndex(kLineMidiOut), 1u);
    EXPECT_EQ(m.GetOutputSourceIndex(kLineCdOut), 2u);
    EXPECT_EQ(m.GetOutputSourceIndex(kLineLineOut), 3u);
    EXPECT_EQ(m.GetOutputSourceIndex(kLineMicOut), 4u);
    EXPECT_EQ(m.GetOutputSourceIndex(kLinePcSpeakerOut), 5u);
    EXPECT_EQ(m.GetOutputSourceIndex(kLineAuxOut), 6u);
    EXPECT_EQ(m.GetOutputSourceIndex(kLineVideoOut), kMixerNoSource);
    // Recording: CD, LINE IN, MIC, AUX, WAVE.
    EXPECT_EQ(m.GetInputSourceIndex(kLineCdIn), 0u);
    EXPECT_EQ(m.GetInputSourceIndex(kLineLineIn), 1u);
    EXPECT_EQ(m.GetInputSourceIndex(kLineMicIn), 2u);
    EXPECT_EQ(m.GetInputSourceIndex(kLineAuxIn), 3u);
    EXPECT_EQ(m.GetInputSourceIndex(kLineRecording), 4u);
    EXPECT_EQ(m.GetInputSourceIndex(kLineWaveIn), 4u);
    EXPECT_EQ(m.GetLineID(kLineOutput), 0u);
    EXPECT_EQ(m.GetLineID(kLineRecording), 1u);
    EXPECT_EQ(m.GetLineID(99), 0u);  // any other kind is the output destination
    char name[32];
    EXPECT_EQ(AudioMixer::GetMixerName(name, 0), 0u);
    EXPECT_STREQ(name, "Vastel VS-97 Audio");
}

TEST_F(Mixer, GetThenSetOfTheSameValueSwapsTheChannels) {
    use_reference_with("");
    AudioMixer m;
    ASSERT_EQ(m.SetVolume(kLineWaveOut, 0x12345678), 0u);  // left 1234h, right 5678h
    uint32_t v = 0;
    ASSERT_EQ(m.GetVolume(kLineWaveOut, &v), 0u);
    EXPECT_EQ(v, 0x56781234u);  // right in the high half
    ASSERT_EQ(m.SetVolume(kLineWaveOut, v), 0u);
    ASSERT_EQ(m.GetVolume(kLineWaveOut, &v), 0u);
    EXPECT_EQ(v, 0x12345678u);
    // Every recording source took the levels too.
    uint32_t line = 0;
    ASSERT_EQ(m.GetVolume(kLineLineIn, &line), 0u);
    EXPECT_EQ(line, 0x12345678u);
    // A line the mixer does not have fails inside the mixer call.
    EXPECT_NE(m.GetVolume(kLineVideoIn, &v), 0u);
}

TEST_F(Mixer, MutesAndListItems) {
    use_reference_with("");
    AudioMixer m;
    EXPECT_EQ(m.SetMute(kLineWaveOut, 1), 0u);
    EXPECT_EQ(values(m.GetMuteControlID(m.GetLineID(kLineWaveOut))), std::vector<int32_t>{1});
    EXPECT_EQ(m.SetMute(kLineWaveOut, 0x100), 0u);  // the low byte counts
    EXPECT_EQ(values(m.GetMuteControlID(m.GetLineID(kLineWaveOut))), std::vector<int32_t>{0});

    // The output destination has no list: no source can be selected there.
    EXPECT_EQ(m.SelectOutputSource(kLineVideoOut, 1), kMixerNotASource);
    EXPECT_NE(m.SelectOutputSource(kLineWaveOut, 1), 0u);
    EXPECT_EQ(m.SetListItem(12345, 5, kMixerNoSource, plat::kMixerMux, 1), kMixerNotASource);

    uint32_t list = 0;
    ASSERT_EQ(m.GetControlID(m.GetLineID(kLineRecording), plat::kMixerMux, &list), 0u);
    EXPECT_EQ(values(list), (std::vector<int32_t>{0, 1, 0, 0, 0}));  // line in
    EXPECT_EQ(m.SelectInputItem(2, 1), 0u);
    EXPECT_EQ(values(list), (std::vector<int32_t>{0, 0, 1, 0, 0}));
    // An item past the list is refused, not written past it.
    EXPECT_NE(m.SelectInputItem(5, 1), 0u);
    EXPECT_NE(m.SelectInputItem(40, 1), 0u);
    EXPECT_EQ(values(list), (std::vector<int32_t>{0, 0, 1, 0, 0}));
    // By name: "Wav" finds the wave item, the single-select list clears the rest.
    EXPECT_EQ(m.SelectRecordSourceByName(kLineWaveIn, 1), 0u);
    EXPECT_EQ(values(list), (std::vector<int32_t>{0, 0, 0, 0, 1}));
    EXPECT_EQ(m.SetRecordSource(kLineLineIn, 0x80008000u), 0u);
    EXPECT_EQ(values(list), (std::vector<int32_t>{0, 1, 0, 0, 0}));
}

TEST_F(Mixer, AMultipleSelectListKeepsWhatItDoesNotName) {
    use_reference_with("sound-codec \"Vastel VS-97 Audio\" record-list=mixer\n");
    AudioMixer m;
    uint32_t list = 0;
    ASSERT_EQ(m.GetControlID(m.GetLineID(kLineRecording), plat::kMixerMixer, &list), 0u);
    EXPECT_EQ(m.SelectRecordSourceByName(kLineMicIn, 1), 0u);
    EXPECT_EQ(values(list), (std::vector<int32_t>{0, 1, 1, 0, 0}));
    EXPECT_EQ(m.SelectInputSource(kLineCdIn, 1), 0u);
    EXPECT_EQ(values(list), (std::vector<int32_t>{1, 1, 1, 0, 0}));
}

TEST_F(Mixer, MixedCaseInputsNeedTheSettingsFile) {
    use_reference_with("sound-codec \"Vastel VS-97 Audio\" inputs=mixed\n");
    {
        AudioMixer m;
        EXPECT_EQ(m.GetInputSourceIndex(kLineLineIn), kMixerNoSource);
        EXPECT_EQ(m.GetInputSourceIndex(kLineMicIn), kMixerNoSource);
        EXPECT_EQ(m.GetInputSourceIndex(kLineCdIn), 0u);
    }
    // Windows XP is kind 6; an entry for another kind or driver is passed over.
    std::ofstream(file("mod_audio.ini")) << "[Audio 0]\nDriver=VS-97\nOS=WIN_2K\nLine=4\n"
                                         << "[Audio 1]\nDriver=Other\nOS=WIN_XP\nLine=3\n"
                                         << "[Audio 2]\nDriver=VS-97\nOS=WIN_XP\nLine=1\nMic=2\n"
                                         << "[Audio 3]\nDriver=VS-97\nOS=WIN_XP\nLine=0\n";
    AudioMixer m;
    EXPECT_EQ(m.GetWindowsKind(), 6u);
    EXPECT_EQ(m.GetInputSourceIndex(kLineLineIn), 1u);
    EXPECT_EQ(m.GetInputSourceIndex(kLineMicIn), 2u);
    EXPECT_EQ(m.GetInputSourceIndex(kLineCdIn), 0u);  // 99: kept
}

TEST_F(Mixer, NoMixerDeviceMeansNoValidMap) {
    use_reference_with("sound-codec \"Vastel VS-97 Audio\" mixer=no\n");
    AudioMixer m;
    EXPECT_FALSE(m.IsValid());
    EXPECT_FALSE(m.IsMixerPresent());
    uint32_t v = 0;
    EXPECT_NE(m.GetVolume(kLineWaveOut, &v), 0u);
    EXPECT_EQ(m.SelectRecordSourceByName(kLineLineIn, 1), 0u);  // nothing to do, nothing fails
}

}  // namespace
