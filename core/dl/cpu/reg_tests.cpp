/*
 * Two processor tests that share one recognition check. The register test passes as soon as its
 * processor is recognized, while the MMX test goes on to read CPUID and CR0. Each posts either a
 * completion or a headline with an error, then frees the message area.
 */
#include "reg_tests.h"

#include <cpuid.h>

#include <cstdio>

#include "cpu_ids.h"
#include "cpu_state.h"
#include "vncpu/vncpuif.h"

namespace {

constexpr uint32_t kCpuidMmx = 1u << 23;
constexpr uint32_t kCr0Emulation = 1u << 2;

// An empty parameter block of a test.
bool empty_block(DiagnosticTest& test, std::unique_ptr<ZVXTestParametersRecord>& parameters) {
    parameters = std::make_unique<ZVXTestParametersRecord>(test.GetLibrary());
    const bool result = parameters->Begin(test.GetTestId());
    // End runs even when Begin failed, so the block is closed either way.
    return parameters->End() && result;
}

}  // namespace

bool c_RegTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = empty_block(*this, parameters_);
    RecordFields fields;
    fields.quick = fields.longTest = fields.remote = 1;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    return result;
}

// With more than one processor, the device's own must be active. On failure this posts the error
// itself, so callers only clean up and return false.
bool c_RegTest::ProcessorRecognized(uint32_t headlineId) {
    const uint8_t count = static_cast<uint8_t>(CpuSystemInfo().ProcessorCount & 0xFF);
    if (count <= 1) return true;
    FamilyState where;
    ResolveProcessor(where, count, *GetDevice());
    if (ProcessorIsActive(where.mask)) return true;
    PostHeadlineId(headlineId);
    PostErrorWithLines(kCpuFamily, kKeyRegTest, kErrNotRecognized, {});
    return false;
}

bool c_RegTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const bool passed = ProcessorRecognized(IDS_REGISTER_TEST_ERROR);
    if (passed) PostCompleted();
    FreeMessageArea();
    return passed;
}

bool c_MMX_RegTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = empty_block(*this, parameters_);
    RecordFields fields;
    fields.remote = 1;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    return result;
}

bool c_MMX_RegTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    if (!ProcessorRecognized(IDS_MMX_NOT_PRESENT)) {
        FreeMessageArea();
        return false;
    }
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The outputs start at 0 because __get_cpuid leaves them untouched when the leaf is
    // unsupported; MMX then counts as absent.
    __get_cpuid(1, &a, &b, &c, &d);
    char line[kCpuTextSize] = {};
    if (d & kCpuidMmx) {
        uint32_t cr0 = 0;
        c_VnCpuService::Instance().ReadCR0(&cr0);
        // MMX instructions fault while the emulation bit is set, so CPUID alone is not enough. A
        // value of 0 is not judged.
        if (cr0 != 0 && (cr0 & kCr0Emulation)) std::snprintf(line, sizeof line, "CR0: 0x%08X", cr0);
    } else {
        std::snprintf(line, sizeof line, "CPUID, EDX: 0x%08X", d);
    }
    // The line doubles as the failure flag: it stays empty unless one of the checks wrote its
    // evidence there.
    if (line[0]) {
        PostHeadlineId(IDS_MMX_NOT_PRESENT);
        PostErrorWithLines(kCpuFamily, kKeyRegTest, kErrRegister, {line});
    } else {
        PostCompleted();
    }
    FreeMessageArea();
    return !line[0];
}
