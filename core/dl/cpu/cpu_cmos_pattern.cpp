#include "cpu_cmos_pattern.h"

#include <cstdio>
#include <string>

#include "cpu_random_pattern.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "zvx_util.h"

namespace {

constexpr uint16_t kFirstRamByte = 0x0E, kLastByte = 0xFF;  // the flat access reaches 256 bytes
constexpr uint16_t kCentury = 0x32;
// The second century byte of the IBM PS/2 layout, which a clock that keeps
// it (QEMU's does) rewrites as it runs.
constexpr uint16_t kSecondCentury = 0x37;
constexpr int32_t kLowestAddress = 16, kHighestAddress = 2303;
constexpr size_t kLogBytesPerLine = 16;

bool may_write_cmos() { return plat::machine().writes_allowed(); }

}  // namespace

bool c_CmosRandPattTest::IsSkipped(uint16_t address) const { return address == kCentury || address == kSecondCentury; }

bool c_CmosRandPattTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    const Defaults d = Setup();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    bool result = parameters_->Begin(GetTestId());
    result = AddSpin(start_, IDS_PARAM_START_ADDR, IDS_START_ADDRESS, kLowestAddress, kHighestAddress, d.start, 16,
                     kCpuMaskAll) &&
             result;
    result = AddSpin(end_, IDS_PARAM_END_ADDR, IDS_END_ADDRESS, kLowestAddress, kHighestAddress, d.end, 16,
                     kCpuMaskAll) &&
             result;
    result = AddSpin(loops_, IDS_PARAM_LOOP_COUNT, IDS_LOOP_COUNT, 1, 1000, 1, 10, kCpuMaskAll) && result;
    result = parameters_->End() && result;
    Register({.parameterOffset = parameters_->GetOffset()});
    return result;
}

void c_CmosRandPattTest::SaveRange() {
    saved_.assign(static_cast<size_t>(last_ - first_ + 1), 0);
    for (uint16_t a = first_; a <= last_; ++a) saved_[a - first_] = Zvx_ReadFlatCMOSByte(static_cast<uint8_t>(a));
}

void c_CmosRandPattTest::WritePattern() {
    c_RandomPattern<uint8_t> pattern(0);
    pattern.Reset();
    for (uint16_t a = first_; a <= last_; ++a) Zvx_WriteFlatCMOSByte(static_cast<uint8_t>(a), pattern.Next());
}

bool c_CmosRandPattTest::VerifyPattern(PatternMismatch* mismatch) {
    c_RandomPattern<uint8_t> pattern(0);
    pattern.Reset();
    for (uint16_t a = first_; a <= last_; ++a) {
        const uint8_t read = Zvx_ReadFlatCMOSByte(static_cast<uint8_t>(a));
        const uint8_t expected = pattern.Next();
        if (IsSkipped(a) || read == expected) continue;
        *mismatch = {a, expected, read};
        return false;
    }
    return true;
}

void c_CmosRandPattTest::RestoreRange() {
    for (int pass = 0; pass < 2; ++pass)
        for (uint16_t a = first_; a <= last_; ++a)
            if (IsChecksum(a) == (pass == 1)) Zvx_WriteFlatCMOSByte(static_cast<uint8_t>(a), saved_[a - first_]);
}

bool c_CmosRandPattTest::VerifyRestore(PatternMismatch* mismatch) {
    for (uint16_t a = first_; a <= last_; ++a) {
        const uint8_t read = Zvx_ReadFlatCMOSByte(static_cast<uint8_t>(a));
        const uint8_t saved = saved_[a - first_];
        if (IsSkipped(a) || read == saved) continue;
        *mismatch = {a, saved, read};
        return false;
    }
    return true;
}

bool c_CmosRandPattTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const Defaults d = Setup();
    int32_t start = start_ ? start_->GetValue() : d.start;
    int32_t end = end_ ? end_->GetValue() : d.end;
    const int32_t loops = loops_ ? loops_->GetValue() : 1;
    char format[kCpuTextSize], text[2 * kCpuTextSize];
    LoadText(IDS_PATTERN_RANGE, format);
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(start), static_cast<unsigned>(end),
                  static_cast<unsigned long>(loops));
    PostStatusTty(text, kCpuMaskAll);

    // The flat access takes an 8-bit index: an address above FFh would wrap
    // onto the clock's registers, and those below 0Eh are the clock.
    if (start < kFirstRamByte) start = kFirstRamByte;
    if (end > kLastByte) end = kLastByte;
    uint32_t refusal = 0;
    if (end < start) refusal = IDS_PATTERN_RANGE_REFUSED;
    else if (!may_write_cmos()) refusal = IDS_CMOS_NOT_WRITABLE;
    if (refusal) {
        PostHeadlineId(refusal);
        PostTestAborted();
        FreeMessageArea();
        return false;
    }
    first_ = static_cast<uint16_t>(start);
    last_ = static_cast<uint16_t>(end);

    PatternMismatch mismatch;
    bool failed = false;
    for (int32_t loop = 0; loop < loops && !failed; ++loop) {
        SaveRange();
        if (loop == 0) {
            // What the bytes held, should the machine stop before they are back.
            for (size_t at = 0; at < saved_.size(); at += kLogBytesPerLine) {
                std::string line = "CMOS " + std::to_string(first_ + at) + ":";
                char byte[4];
                for (size_t i = at; i < saved_.size() && i < at + kLogBytesPerLine; ++i) {
                    std::snprintf(byte, sizeof byte, " %02X", saved_[i]);
                    line += byte;
                }
                PostLogText(line.c_str(), kCpuMaskAll);
            }
        }
        WritePattern();
        bool ok = VerifyPattern(&mismatch);
        RestoreRange();
        if (ok) ok = VerifyRestore(&mismatch);
        saved_.clear();
        failed = !ok;
    }
    if (!failed) {
        PostCompleted();
    } else {
        VErrorEventList* list = GetErrorEventList();
        if (VErrorClass* error = list ? list->NewError(kCpuFamily, d.key2, d.key3) : nullptr) {
            error->AddUnsignedItem16ById(IDS_FAILURE_ADDRESS_LABEL, IDS_FAILURE_ADDRESS, mismatch.address, 0);
            error->AddUnsignedItem8ById(IDS_ACTUAL_DATA_LABEL, IDS_ACTUAL_DATA, mismatch.actual, 0);
            error->AddUnsignedItem8ById(IDS_EXPECTED_DATA_LABEL, IDS_EXPECTED_DATA, mismatch.expected, 0);
            PostError(error);
        }
    }
    FreeMessageArea();
    return !failed;
}
