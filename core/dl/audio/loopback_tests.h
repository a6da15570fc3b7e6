// The loopback measurements of the recording path, with the output looped
// into the microphone or line input by a cable or the relay fixture: the
// master record test (1 kHz at three volumes, the spread of four other
// tones, the second harmonic), the harmonic distortion test and the volume
// loopback to microphone test.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "audio_test.h"
#include "wave_devices.h"

// The recording formats of the loop-back tests (22 050 Hz, 8-bit, mono or
// stereo), and the station's 1 kHz tone most of them play.
inline constexpr uint32_t kFormatMono = 16, kFormatStereo = 32;
inline constexpr const char* kToneFile = "1KM208L.WAV";
inline constexpr double kTone = 1000;

// The three volume steps of the ramps (both channels).
inline constexpr uint32_t kVolumeSteps[3] = {0x33333333u, 0x55555555u, 0xAAAAAAAAu};

// What the loopback tests share: the recording format from "RecFormat",
// the relay position their set-up wrote and the output mix they play
// through.
class LoopbackTest : public MeasurementTest {
public:
    using MeasurementTest::MeasurementTest;
    // Key 16 (22 050 Hz, 8-bit, mono) for "Mono", 32 (stereo) for
    // "Stereo", 0 for neither.
    uint32_t GetRecordFormat() const;

protected:
    // The parameter combo boxes of the loop-back tests: "RecSrc" with Mic
    // and Line (and CD and Aux), "RecFormat" with Mono and Stereo, and
    // "FBTRelay" with N/A, Speaker, Headphone, HpLoCombo and AutoMuteHP.
    void AddSourceCombo(bool cdAndAux, bool* ok);
    void AddFormatCombo(uint32_t stereoTitle, bool* ok);
    void AddRelayCombo(bool* ok);
    bool Stereo() const { return ItemSelected("Stereo"); }
    bool Mono() const { return ItemSelected("Mono"); }
    // Writes the selected relay position to 1292h (probing the fixture
    // first); nothing when "N/A" is selected.
    void SetRelay(bool withBoth);
    // Writes 0 back unless "Headphone" is selected or no position was set.
    void ResetRelay();
    // The main, wave and line outputs on and unmuted, the microphone's
    // monitor off and muted.
    void RouteOutputs();
    // The microphone as the recording source, the line and CD inputs (and
    // the auxiliary input) deselected and muted.
    void RecordFromMic(bool aux);
    // Every input deselected and muted, then the first one "RecSrc" selects
    // (Mic, Line, CD, Aux) recording at the rest volume: its kind, or 0.
    uint32_t RecordFromSource();
    // RecordFromMic, and the line out deselected and muted.
    void RestoreMicRecording(bool aux);
    bool relaySet_ = false;
    bool fixture_ = false;
};

class MasterRecordTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;
    bool CheckVolumeStep(int step);
    bool CheckFrequencyStep(int index);
    bool CheckHarmonic();

private:
    std::unique_ptr<ZVXSpinButton> retries_, minPower_, dynamicPower_, harmonic_;
    std::unique_ptr<ZVXCheckBox> masterVolume_, extFreq_, direct_;
    std::unique_ptr<ZVXEditText> userPrompt_;
    uint32_t volumeLine_ = kLineMicIn;
    double minPwr_ = 0;
    double previousL_ = 0, previousR_ = 0, primaryL_ = 0, primaryR_ = 0;
    double minL_ = 0, maxL_ = 0, minR_ = 0, maxR_ = 0;
    int32_t dynamic_ = 0, harDist_ = 0;
    // The middle volume step's recording, whose 1 kHz levels are the
    // primary ones: its second harmonic is measured in it.
    std::vector<uint8_t> primaryRecording_;
};

class HarmonicDistortionTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;
    int32_t Analyze(uint16_t* key);

private:
    std::unique_ptr<ZVXSpinButton> retries_, minPower_, harmonic_, channelDiff_;
    std::unique_ptr<ZVXCheckBox> direct_;
    std::unique_ptr<ZVXEditText> userPrompt_;
};

class VolumeLoopbackToMicTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;
    bool CheckVolumeStep();

private:
    std::unique_ptr<ZVXSpinButton> retries_, minPower_;
    std::unique_ptr<ZVXCheckBox> masterVolume_, direct_;
    std::unique_ptr<ZVXEditText> userPrompt_;
    uint32_t volumeLine_ = kLineMicIn;
    double previousL_ = 0, previousR_ = 0;
};
