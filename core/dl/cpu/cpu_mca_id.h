// The MCA ID test: the machine-check banks read for a pending error, on
// its device's processor.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_mca.h"

class c_MCA_ID_Test : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The bank check on the calling processor: a BodyResult.
    int32_t CheckBanks();
    const ZVXCheckBox* ClearErrors() const { return clear_.get(); }

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXCheckBox> clear_;
};
using c_MCA_ID_TestX = ProcessorTwin<c_MCA_ID_Test>;

uint32_t McaIdThreadProc(c_MCA_ID_Test* launched);
