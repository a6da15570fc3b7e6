// The random data pattern test of the standard CMOS: the battery-backed
// configuration memory written with a pattern, read back, and given back
// its bytes. The non-volatile storage's test (cpu_nvs_pattern.h) is the same
// on other bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu_ids.h"
#include "cpu_test_base.h"
#include "dl_params_classes.h"

// Where a verify stopped: the address, the byte expected and the byte read.
struct PatternMismatch {
    uint16_t address = 0;
    uint8_t expected = 0, actual = 0;
};

class c_CmosRandPattTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    void SaveRange();
    void WritePattern();
    bool VerifyPattern(PatternMismatch* mismatch);
    void RestoreRange();
    bool VerifyRestore(PatternMismatch* mismatch);
    virtual bool IsSkipped(uint16_t address) const;
    const ZVXSpinButton* StartAddress() const { return start_.get(); }
    const ZVXSpinButton* EndAddress() const { return end_.get(); }
    const ZVXSpinButton* LoopCount() const { return loops_.get(); }

protected:
    struct Defaults {
        int32_t start, end;
        uint16_t key2, key3;
    };
    virtual Defaults Setup() const { return {0x10, 0x3F, kKeyCmos, kErrCmos}; }
    // The bytes that hold checksums over the others: restored last, so that
    // they never disagree with bytes still to be given back.
    virtual bool IsChecksum(uint16_t address) const { return address == 0x2E || address == 0x2F; }

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> start_, end_, loops_;
    uint16_t first_ = 0, last_ = 0;
    std::vector<uint8_t> saved_;
};
