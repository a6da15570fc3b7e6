// The machine-check tests: the MCA ID test reads the banks for a pending
// error; the MCA fill cache test arms the banks, fills a block with the
// caches disabled and again enabled, and looks for a cache-hierarchy error.
// Both run on their device's processor and share one family.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_ids.h"
#include "cpu_run.h"
#include "dl_params_classes.h"

struct McaFamily : FamilyState {
    bool clearErrors = false;
    uint16_t idKey3 = 0;
    char idLines[2][kCpuTextSize] = {};
    uint16_t fillKey3 = 0;
    char fillLine[kCpuTextSize] = {};
};
McaFamily& McaFamilyState();

// Model-specific registers and bits the tests use.
enum : uint32_t {
    kMsrMcgCap = 0x179,
    kMsrMcBank = 0x400,  // bank i: control at 400h + 4i, status at 401h + 4i
    kMcgCtlPresent = 1u << 8,
    kMciValid = 1u << 31,  // bits of the status's high half
    kMciOverflow = 1u << 30,
    kMciUncorrected = 1u << 29,
    kMciContextCorrupt = 1u << 25,
    kCr4MachineCheck = 1u << 6,
    kCr0CacheDisable = 1u << 30,
};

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

uint32_t McaIdThreadProc(c_MCA_ID_Test* launched);
uint32_t McaFillCacheThreadProc(c_MCA_FillCache_Test* launched);
