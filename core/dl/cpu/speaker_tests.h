// The internal speaker's tests, sounded through counter 2 of the timer: a
// continuous tone (optionally confirmed), a random number of beeps the
// operator counts, and a two-tone alert.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_run.h"
#include "dl_params_classes.h"

// Starts a tone of the frequency in hertz; 0 stops the speaker.
void SetSpeakerTone(uint32_t frequency);
// The beep count of an attempt seeded with the time in seconds: 1 to beeps.
uint32_t RandomBeepCount(uint32_t seconds, uint32_t beeps);

class c_SpkrTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXCheckBox* OperatorPrompt() const { return prompt_.get(); }
    const ZVXSpinButton* ToneFrequency() const { return frequency_.get(); }

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXCheckBox> prompt_;
    std::unique_ptr<ZVXSpinButton> frequency_;
};

class c_SpkrRandTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    const ZVXSpinButton* Beeps() const { return beeps_.get(); }

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_, beeps_, frequency_;
};

class c_SpkrAlertTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> tone1_, tone2_, duration1_, duration2_, loops_;
};
