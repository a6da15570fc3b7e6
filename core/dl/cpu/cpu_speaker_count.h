// The speaker's random tone test: a random number of beeps that the
// operator counts, over a number of attempts.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_test_base.h"
#include "dl_params_classes.h"

// The beep count of an attempt seeded with the time in seconds: 1 to beeps.
uint32_t RandomBeepCount(uint32_t seconds, uint32_t beeps);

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
