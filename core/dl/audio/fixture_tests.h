// The factory tests of the loop-back fixture: fidelity crosstalk and
// frequency response through the loop, the fixture's ground check, the
// automatic mutes of the line out (headphone plugged) and of the internal
// speaker (line out plugged), the internal loopback to the line or
// microphone input and the microphone's noise.
#pragma once
#include <cstdint>
#include <memory>

#include "loopback_tests.h"

class FidelityCrosstalkTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    // One round: play, record a second, measure both channels.
    bool Round(AttemptDevices& devices, bool first, double* left, double* right, uint32_t* code, uint16_t* key);
    std::unique_ptr<ZVXSpinButton> retries_, minPower_, balance_, crosstalk_;
    std::unique_ptr<ZVXCheckBox> direct_;
};

class FrequencyResponseTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    // Measures the tone in the buffer: 0 or the failing key.
    uint16_t MeasureTone(double frequency);
    std::unique_ptr<ZVXSpinButton> retries_, minPower_, dynamicPower_;
    std::unique_ptr<ZVXCheckBox> extFreq_, direct_;
    std::unique_ptr<ZVXEditText> userPrompt_;
    double minL_ = 200, maxL_ = 0, minR_ = 200, maxR_ = 0;
    double minLevel_ = 0, range_ = 0;
};

class GroundCheckTest : public MeasurementTest {
public:
    using MeasurementTest::MeasurementTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    // 1 when no fault bit is set, else 0 and the jack's key.
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    std::unique_ptr<ZVXSpinButton> retries_;
    std::unique_ptr<ZVXCheckBox> muteCdOut_;
};

// The level checks of the two mute tests over the first 1500 bytes.
class MuteTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;

protected:
    // Every measured channel below MinPwr(dB), or every one at least it.
    bool Silent();
    bool Heard();
    // 0 when the recording is heard (wantTone) or silent as wanted, else
    // notMet.
    uint16_t Judged(bool wantTone, uint16_t notMet);
    void Levels(double* left, double* right, bool* stereo);
    std::unique_ptr<ZVXSpinButton> retries_, minPower_;
    std::unique_ptr<ZVXCheckBox> direct_;
};

class HeadphoneMuteLineTest : public MuteTest {
public:
    using MuteTest::MuteTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    std::unique_ptr<ZVXCheckBox> autoMute_;
};

class LineMuteSpeakerTest : public MuteTest {
public:
    using MuteTest::MuteTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    // The speaker relay positions the set-up wrote.
    bool speaker_ = false, autoMuteHp_ = false;
};

class IntLoopbackToLineTest : public LoopbackTest {
public:
    using LoopbackTest::LoopbackTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    // The signal through the loop, then, when it passed and "LpbkNoise"
    // is checked, the noise with the loop input muted.
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;
    // One recording in signal or noise mode.
    int32_t RunLoop(plat::Window window, bool noise, uint32_t* code, uint16_t* key);

private:
    uint32_t loop_ = kLineLineIn;  // the input the loop comes back on
    bool noiseFailed_ = false;
    std::unique_ptr<ZVXSpinButton> retries_, maxPower_, minPower_, mainVol_, waveVol_, inVol_, noiseLevel_;
    std::unique_ptr<ZVXCheckBox> toMic_, noiseTest_, removePlux_, direct_;
    std::unique_ptr<ZVXEditText> userPrompt_, removePrompt_;
};

class MicNoiseTest : public MeasurementTest {
public:
    using MeasurementTest::MeasurementTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    void SetUpMixer() override;
    void RestoreMixer() override;
    int32_t RunAttempt(plat::Window window, uint32_t* code, uint16_t* key) override;

private:
    std::unique_ptr<ZVXSpinButton> retries_, minPower_;
    std::unique_ptr<ZVXCheckBox> lineNoise_, direct_;
};
