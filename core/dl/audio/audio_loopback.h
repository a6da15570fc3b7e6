// What the loopback tests share: the recording format from "RecFormat", the
// relay position their set-up writes, the output mix they play through, and
// the recording sources; the output is looped into the microphone or line
// input by a cable or the relay fixture.
#pragma once
#include <cstdint>

#include "audio_test_base.h"

// The station's 1 kHz tone most of the loopback tests play.
inline constexpr const char* kToneFile = "1KM208L.WAV";
inline constexpr double kTone = 1000;

// The three volume steps of the ramps (both channels).
inline constexpr uint32_t kVolumeSteps[3] = {0x33333333u, 0x55555555u, 0xAAAAAAAAu};

// The recording of the loopback measurements, the harmonic they look for,
// the prompt between their attempts, and the fixture tests' one-second
// recordings.
inline constexpr uint32_t kRecordMs = 500;
inline constexpr double kSecondHarmonic = 2000;
inline constexpr const char* kConnectPrompt = "Connect the equipment appropriately";
inline constexpr uint32_t kSecondMs = 1000;

// The line input as the only recording source, unmuted at the rest volume.
void RecordFromLineIn(AudioMixer& m);
// What the crosstalk, mute and internal loopback tests leave behind.
void RestoreLineLoop(AudioMixer& m);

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
