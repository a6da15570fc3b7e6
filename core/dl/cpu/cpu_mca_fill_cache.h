// The MCA fill cache test: the banks armed, a block filled with the caches
// disabled and again enabled, and a new cache-hierarchy error looked for,
// on its device's processor.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_mca.h"

class c_MCA_FillCache_Test : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The fill-cache check on the calling processor: a BodyResult.
    int32_t FillCache();
    const ZVXCheckBox* ClearErrors() const { return clear_.get(); }

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXCheckBox> clear_;
};
using c_MCA_FillCache_TestX = ProcessorTwin<c_MCA_FillCache_Test>;

uint32_t McaFillCacheThreadProc(c_MCA_FillCache_Test* launched);
