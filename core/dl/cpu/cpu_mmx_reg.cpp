/*
 * Passes when CPUID leaf 1 reports MMX in EDX bit 23 and control register CR0 does not have its
 * emulation bit set. An unrecognized processor fails before either is read. The text line built by
 * a failed check doubles as the verdict: while it is empty, the test has passed.
 */
#include "cpu_mmx_reg.h"

#include <cpuid.h>

#include <cstdio>

#include "cpu_ids.h"
#include "cpu_vncpu.h"

namespace {

constexpr uint32_t kCpuidMmx = 1u << 23;
constexpr uint32_t kCr0Emulation = 1u << 2;

}  // namespace

bool c_MMX_RegTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = EmptyParameters(parameters_);
    Register({.remote = true, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool c_MMX_RegTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    if (!ProcessorRecognized(IDS_MMX_NOT_PRESENT)) {
        FreeMessageArea();
        return false;
    }
    unsigned a = 0, b = 0, c = 0, d = 0;
    __get_cpuid(1, &a, &b, &c, &d);
    char line[kCpuTextSize] = {};
    if (d & kCpuidMmx) {
        uint32_t cr0 = 0;
        c_VnCpuService::Instance().ReadCR0(&cr0);
        // A CR0 still at its initial zero counts as not emulated. 0x80000015 has bit 2 set and
        // fails; 0x80000011 has not.
        if (cr0 != 0 && (cr0 & kCr0Emulation)) std::snprintf(line, sizeof line, "CR0: 0x%08X", cr0);
    } else {
        std::snprintf(line, sizeof line, "CPUID, EDX: 0x%08X", d);
    }
    if (line[0]) {
        PostHeadlineId(IDS_MMX_NOT_PRESENT);
        PostErrorWithLines(kCpuFamily, kKeyRegTest, kErrRegister, {line});
    } else {
        PostCompleted();
    }
    FreeMessageArea();
    return !line[0];
}
