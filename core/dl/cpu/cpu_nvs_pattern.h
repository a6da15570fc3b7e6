// The random data pattern test of the non-volatile storage: the CMOS test
// on bytes 80h to FFh, its checksum bytes left alone.
#pragma once
#include <cstdint>

#include "cpu_cmos_pattern.h"
#include "cpu_ids.h"

class c_NvsRandPattTest : public c_CmosRandPattTest {
public:
    using c_CmosRandPattTest::c_CmosRandPattTest;
    bool IsSkipped(uint16_t address) const override;

protected:
    Defaults Setup() const override { return {0x80, 0xFF, kKeyNvs, kErrNvs}; }
    bool IsChecksum(uint16_t address) const override { return IsSkipped(address); }
};
