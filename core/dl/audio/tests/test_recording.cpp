// The recording tests on the reference machine's codec: the record
// waveform test records in the format and for the time asked and plays the
// recording back until the operator answers; the total noise test measures
// the loop-back fixture's noise against its limit; the loopback
// measurements pass on the good fixture and find each fault of the model.
#include <fstream>

#include "audio_crosstalk.h"
#include "audio_dsound.h"
#include "audio_fixture.h"
#include "audio_frequency_response.h"
#include "audio_ground_check.h"
#include "audio_harmonic_distortion.h"
#include "audio_headphone_mute.h"
#include "audio_int_loopback.h"
#include "audio_line_mute.h"
#include "audio_master_record.h"
#include "audio_mic_noise.h"
#include "audio_record_waveform.h"
#include "audio_total_noise.h"
#include "audio_volume_loopback_mic.h"
#include "platform/mci.h"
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
        ASSERT_TRUE(identify());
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
    auto* test = any_test<RecordWaveformTest>();
    ASSERT_TRUE(test);
    EXPECT_EQ(test->GetRecordFormat(), 1u);
    fwtest::FrontEndDouble front;
    front.script(WM_DL_PROMPT_YES_NO, kAnswerYes);
    Heard out = run(*test, front, true);
    EXPECT_TRUE(out.passed);
    ASSERT_GE(out.asked.size(), 3u);
    EXPECT_EQ(out.asked[0], "Connect the microphone, press OK,\r\nand record for five seconds.");
    EXPECT_EQ(out.asked[1], "Prepare to listen to the playback");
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
        EXPECT_TRUE(run(*test, yes, true).passed);
        f = recorded(&data);
        EXPECT_EQ(f.rate, 22050u);
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.bits, 16);
        EXPECT_EQ(data.size(), 88200u);
    }

    // Unattended nobody hears it: key 11 without an MCI code.
    out = run(*test);
    EXPECT_EQ(out.keys, (Keys{32, 5, 11}));
    EXPECT_TRUE(out.texts.empty());
}

TEST_F(Recording, ABusyRecorderFailsEveryAttempt) {
    start("sound-fault busy=in\n");
    fwtest::FrontEndDouble front;
    const Heard out = run(*any_test<RecordWaveformTest>(), front, true);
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
    auto* test = any_test<RecordWaveformTest>();
    ASSERT_TRUE(test);
    set_spin(test->FindControl("RecTime"), 1000);
    // The operator answers once it has heard the recording three times.
    fwtest::FrontEndDouble front;
    const uint32_t before = sim_->codec().plays();
    front.operate(WM_DL_PROMPT_YES_NO, [&](const fwtest::Received&) -> std::optional<int32_t> {
        if (sim_->codec().plays() < before + 3) return std::nullopt;
        return kAnswerYes;
    });
    const Heard out = run(*test, front, true);
    EXPECT_TRUE(out.passed);
    EXPECT_EQ(out.asked.at(0), "Connect the microphone, press OK and record");
    EXPECT_GE(sim_->codec().plays(), before + 3);
}

TEST_F(Recording, NoiseAboveTheLimitFails) {
    start();
    auto* test = any_test<TotalNoiseTest>();
    ASSERT_TRUE(test);
    // The fixture's DC offset and noise stay within a level of 2.
    set_spin(test->FindControl("NoiseLevel"), 2);
    EXPECT_TRUE(run(*test).passed);
    std::vector<uint8_t> data;
    const plat::WaveFormat f = recorded(&data);
    EXPECT_EQ(f.rate, 22050u);
    EXPECT_EQ(data.size(), 22050u);  // 500 ms, 8-bit stereo

    use_reference_with("sound-fixture gain=-3 noise=-20\n");
    const Heard out = run(*test);
    EXPECT_EQ(out.keys, (Keys{33, 30, 69}));
    EXPECT_TRUE(out.texts.empty());

    std::remove(file("silence.wav").c_str());
    EXPECT_EQ(run(*test).keys, (Keys{33, 30, 2}));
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

// --- loopback measurements ----------------------------------------------------------------

class Loopback : public AudioFixture {
protected:
    // The reference machine with the lines given; the first time also the
    // station's tones and the module, identified (its tests reach whichever
    // machine is installed).
    void start(const std::string& lines = "") {
        use_reference_with(lines);
        if (library_) return;
        static const std::pair<const char*, double> kTones[] = {
            {"500M208L.WAV", 500},  {"1KM208L.WAV", 1000},   {"2K5M208L.WAV", 2500},
            {"5KM208L.WAV", 5000}, {"10KM208L.WAV", 10000}, {"940M208L.WAV", 940}};
        for (const auto& [name, frequency] : kTones) write_tone(file(name), frequency, 0.9, 1.0, 22050, 1, 8);
        ASSERT_TRUE(SaveZVXItemEx("Diagnostics", "CurrentWorkingDirectory", file("").c_str()));
        SetUserLevelEx(kAudioModuleName, ZVX_UL_DEVELOPER);  // the measured levels are shown
        ASSERT_TRUE(identify());
    }
    // Launches the test of that class, the controls set as given first.
    template <class T>
    Heard measure(const std::vector<std::pair<std::string, int32_t>>& spins = {},
                const std::vector<std::pair<std::string, uint8_t>>& selections = {},
                fwtest::FrontEndDouble* front = nullptr) {
        T* test = any_test<T>();
        EXPECT_TRUE(test);
        if (!test) return {};
        // Every case starts from the defaults of the controls it does not set.
        static const std::pair<const char*, uint8_t> kDefaults[] = {
            {"Mic", 1},       {"Line", 0},      {"CD", 0},         {"Aux", 0},        {"Mono", 1},
            {"Stereo", 0},    {"ExtFreq", 1},   {"MasterVol", 1},  {"LpbkToMic", 0},  {"LpbkNoise", 0},
            {"RemovePlux", 1}, {"LineNoise", 0}, {"AutoMute", 0},  {"DirectSnd", 0}};
        for (const auto& [name, value] : kDefaults)
            if (test->FindControl(name)) set_selected(test->FindControl(name), value);
        if (test->FindControl("MaxPwr(dB)")) set_spin(test->FindControl("MaxPwr(dB)"), 140);
        set_spin(test->FindControl("Retries"), 0);
        for (const auto& [name, value] : spins) set_spin(test->FindControl(name.c_str()), value);
        for (const auto& [name, value] : selections) set_selected(test->FindControl(name.c_str()), value);
        fwtest::FrontEndDouble own;
        Heard out = run(*test, front ? *front : own, true);
        details_.clear();
        for (const auto& r : (front ? *front : own).of(WM_DL_STATUS_TTY)) details_.push_back(r.text);
        return out;
    }
    // Whether a detail posted ends with that text.
    bool ends_with(const std::string& text) const {
        return std::any_of(details_.begin(), details_.end(), [&](const std::string& d) {
            return d.size() >= text.size() && d.compare(d.size() - text.size(), text.size(), text) == 0;
        });
    }
    std::vector<std::string> details_;
};

using Selections = std::vector<std::pair<std::string, uint8_t>>;
const Selections kStereo = {{"Mono", 0}, {"Stereo", 1}};
const Selections kLineStereo = {{"Mic", 0}, {"Line", 1}, {"Mono", 0}, {"Stereo", 1}};

struct FaultCase {
    const char* lines;
    Selections selections;
    Keys keys;  // empty: passes
};

TEST_F(Loopback, MasterRecordFindsEachFault) {
    for (const FaultCase& c : {
             FaultCase{"", {}, {}},
             FaultCase{"", kLineStereo, {}},
             FaultCase{"sound-fault dead=mic\n", {}, {32, 28, 66}},           // silent: the first step fails
             FaultCase{"sound-fixture harmonic=20\n", {}, {32, 28, 67}},      // a strong second harmonic
             FaultCase{"sound-fixture cutoff=1500\n", {}, {32, 28, 68}},      // high tones out of the spread
             FaultCase{"sound-fixture cutoff=1000\n", {}, {32, 28, 23}},      // ... and below the minimum
         }) {
        start(c.lines);
        const Heard out = measure<MasterRecordTest>({}, c.selections);
        EXPECT_EQ(out.keys, c.keys) << c.lines << ::testing::PrintToString(details_);
        EXPECT_EQ(out.passed, c.keys.empty()) << c.lines;
    }
}

TEST_F(Loopback, HarmonicDistortionAndVolumeLoopback) {
    for (const FaultCase& c : {
             FaultCase{"", {}, {}},
             FaultCase{"", kLineStereo, {}},
             FaultCase{"sound-fixture harmonic=20\n", {}, {32, 22, 63}},
             FaultCase{"sound-fault dead=mic\n", {}, {32, 22, 23}},
             FaultCase{"sound-fixture balance=30\n", kLineStereo, {32, 22, 23}},  // channels too far apart
         }) {
        start(c.lines);
        const Heard out = measure<HarmonicDistortionTest>({}, c.selections);
        EXPECT_EQ(out.keys, c.keys) << c.lines << ::testing::PrintToString(details_);
    }
    // The ramp: each step at least as loud as the one before, from MinPwr up.
    for (const FaultCase& c : {
             FaultCase{"", {}, {}},
             FaultCase{"", kLineStereo, {}},
             FaultCase{"sound-fault dead=mic\n", {}, {32, 21, 23}},
             FaultCase{"sound-fault volume-step=0x8000\n", {}, {32, 21, 23}},  // the master stays at 0 twice
         }) {
        start(c.lines);
        const Heard out = measure<VolumeLoopbackToMicTest>({}, c.selections);
        EXPECT_EQ(out.keys, c.keys) << c.lines << ::testing::PrintToString(details_);
    }
}

TEST_F(Loopback, CrosstalkAndFrequencyResponse) {
    for (const FaultCase& c : {
             FaultCase{"", {}, {}},
             FaultCase{"sound-fault dead=right\n", {}, {33, 27, 23}},   // round 1 hears nothing on the right
             FaultCase{"sound-fault dead=left\n", {}, {33, 27, 23}},    // round 2 nothing on the left
             FaultCase{"sound-fixture balance=20\n", {}, {33, 27, 65}},  // the channels differ by 20 dB
         }) {
        start(c.lines);
        const Heard out = measure<FidelityCrosstalkTest>();
        EXPECT_EQ(out.keys, c.keys) << c.lines << ::testing::PrintToString(details_);
        if (c.keys.empty()) {
            EXPECT_TRUE(ends_with("Balance: .00") && ends_with("Crosstalk(R): .00"));
        }
    }
    for (const FaultCase& c : {
             FaultCase{"", {}, {}},
             FaultCase{"", kLineStereo, {}},
             FaultCase{"sound-fixture cutoff=1500\n", {}, {32, 18, 54}},  // out of the dynamic range
             FaultCase{"sound-fixture cutoff=500\n", {}, {32, 18, 23}},   // a band below its minimum
         }) {
        start(c.lines);
        const Heard out = measure<FrequencyResponseTest>({}, c.selections);
        EXPECT_EQ(out.keys, c.keys) << c.lines << ::testing::PrintToString(details_);
    }
    // Without "ExtFreq" the steps are 500 Hz to 5 kHz: the 10 kHz file is not needed.
    start();
    std::remove(file("10KM208L.WAV").c_str());
    EXPECT_TRUE(measure<FrequencyResponseTest>({}, {{"ExtFreq", 0}}).passed);
    EXPECT_EQ(measure<FrequencyResponseTest>({}, {{"ExtFreq", 1}}).keys, (Keys{32, 18, 2}));
}

TEST_F(Loopback, GroundCheckNamesTheFaultyJack) {
    struct Case {
        const char* lines;
        Keys keys;
    };
    for (const Case& c : {Case{"", {}}, Case{"sound-relay ground=lineout\n", {32, 24, 56}},
                          Case{"sound-relay ground=linein\n", {32, 24, 57}},
                          Case{"sound-relay ground=mic\nsound-relay ground=cd\n", {32, 24, 59}},  // 4 before 8
                          Case{"sound-relay ground=cd\n", {32, 24, 60}}}) {
        start(c.lines);
        const Heard out = measure<GroundCheckTest>();
        EXPECT_EQ(out.keys, c.keys) << c.lines;
        // The relay is back in its rest state.
        EXPECT_EQ(Zvx_InportByte(kRelayPortA), 0);
    }
    // Unattended, a failing attempt is retried without a prompt.
    start("sound-relay ground=mic\n");
    auto* test = any_test<GroundCheckTest>();
    fwtest::FrontEndDouble front;
    EXPECT_EQ(run(*test, front).keys, (Keys{32, 24, 59}));
    EXPECT_TRUE(front.of(WM_DL_PROMPT_OK).empty());
}

TEST_F(Loopback, MuteTestsNeedTheMuteAndTheTone) {
    // The operator pulls the headphone plug when asked; a codec that does
    // not mute its line out fails the first round.
    for (const FaultCase& c : {FaultCase{"sound-jacks headphone=yes\n", {}, {}},
                               FaultCase{"sound-jacks headphone=yes\n", kStereo, {}},
                               FaultCase{"sound-jacks headphone=yes\nsound-fixture automute=no\n", {}, {33, 25, 61}},
                               FaultCase{"sound-jacks headphone=no\n", {}, {33, 25, 61}}}) {
        start(c.lines);
        fwtest::FrontEndDouble front;
        front.operate(WM_DL_PROMPT_OK, [&](const fwtest::Received& r) -> std::optional<int32_t> {
            if (r.text == "Remove PLUX from headphone") sim_->codec().set_jacks(0);
            return kAnswerOk;
        });
        const Heard out = measure<HeadphoneMuteLineTest>({}, c.selections, &front);
        EXPECT_EQ(out.keys, c.keys) << c.lines << ::testing::PrintToString(details_);
        EXPECT_EQ(out.asked.size(), c.keys.empty() ? 1u : 0u);
    }
    // With "AutoMute" the fixture's headphone relay pulls the plug: nobody is asked.
    start("sound-relay headphone=yes\n");
    const Heard automatic = measure<HeadphoneMuteLineTest>({}, {{"AutoMute", 1}});
    EXPECT_TRUE(automatic.passed) << ::testing::PrintToString(details_);
    EXPECT_TRUE(automatic.asked.empty());

    // The internal speaker, heard by the microphone, is muted by a plug in
    // the line-out jack until the operator pulls it.
    const std::string speaker = "sound-fixture mic=no\nsound-mic speaker=-6\nsound-jacks line-out=yes\n";
    for (const FaultCase& c : {FaultCase{"", {}, {}}, FaultCase{"sound-fixture automute=no\n", {}, {33, 26, 61}}}) {
        start(speaker + c.lines);
        fwtest::FrontEndDouble front;
        front.operate(WM_DL_PROMPT_OK, [&](const fwtest::Received& r) -> std::optional<int32_t> {
            if (r.text == "Remove PLUX from LineOut jack") sim_->codec().set_jacks(0);
            return kAnswerOk;
        });
        const Heard out = measure<LineMuteSpeakerTest>({}, c.selections, &front);
        EXPECT_EQ(out.keys, c.keys) << c.lines << ::testing::PrintToString(details_);
    }
}

TEST_F(Loopback, InternalLoopbackAndMicrophoneNoise) {
    struct Case {
        const char* lines;
        Selections selections;
        Keys keys;
        size_t prompts;  // the removal prompt, and the retry prompt between attempts
    };
    for (const Case& c : {
             Case{"", {}, {}, 1},
             Case{"", {{"LpbkToMic", 1}, {"LpbkNoise", 1}}, {}, 1},
             Case{"sound-fault mute=stuck\n", {{"LpbkNoise", 1}}, {32, 15, 69}, 1},  // the muted loop still sounds
             Case{"sound-fault dead=left\n", {}, {32, 15, 23}, 1},
             Case{"sound-fault dead=left\n", {{"RemovePlux", 0}}, {32, 15, 23}, 0},
         }) {
        start(c.lines);
        const Heard out = measure<IntLoopbackToLineTest>({}, c.selections);
        EXPECT_EQ(out.keys, c.keys) << c.lines << ::testing::PrintToString(details_);
        EXPECT_EQ(out.asked.size(), c.prompts) << c.lines;
    }
    // The upper bound is exclusive.
    start();
    measure<IntLoopbackToLineTest>();
    double level = 0;
    for (const std::string& d : details_)
        if (const size_t at = d.find("One Channel DB: "); at != std::string::npos) level = std::stod(d.substr(at + 16));
    ASSERT_GT(level, 65);
    EXPECT_EQ(measure<IntLoopbackToLineTest>({{"MaxPwr(dB)", static_cast<int32_t>(level)}}).keys, (Keys{32, 15, 23}));

    // The microphone's own noise reaches the limit; a dead one does not.
    for (const FaultCase& c : {FaultCase{"", {}, {}}, FaultCase{"sound-fault dead=mic\n", {}, {32, 19, 23}},
                               FaultCase{"", {{"LineNoise", 1}}, {32, 19, 23}}}) {
        start(c.lines);
        const Heard out = measure<MicNoiseTest>({}, c.selections);
        EXPECT_EQ(out.keys, c.keys) << c.lines << ::testing::PrintToString(details_);
    }
    std::vector<uint8_t> data;
    plat::WaveFormat f;
    ASSERT_EQ(plat::mci_read_wave_file("tempfile.wav", &f, &data), 0u);
    EXPECT_EQ(data.size(), 4u * 22050);  // four seconds at 22 050 Hz, 8-bit mono
}

}  // namespace
