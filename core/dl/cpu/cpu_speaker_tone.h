// The speaker's continuous tone test: a tone for two seconds, or until the
// operator says whether it sounded when the test asks.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_test_base.h"
#include "dl_params_classes.h"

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
