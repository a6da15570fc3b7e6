/*
 * Tests the SPD EEPROMs of the memory modules by reading them, writing a pattern over the upper
 * part, restoring the saved bytes and optionally verifying a checksum byte. CreateTestRecord must
 * run first for the user's settings to exist; Execute falls back to defaults without them. Execute
 * runs the passes, and each pass walks the board table through CheckSpdEeproms, which hands every
 * populated slot to CheckModule. One SpdCheckResult carries the first failing module's details
 * back up to ReportFailure. Device access goes through a SpdEepromPort, whose implementation here
 * tries the ROM service first and can fall back to the kernel's files for reads.
 */
#include "mem_spd_eeprom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dl_text.h"
#include "inventory/spd_decode.h"
#include "mem_driver.h"
#include "mem_ids.h"
#include "mem_model_link.h"
#include "platform/hardware.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kSpdUserLevels = 0xFFFFFFFCu;
constexpr uint32_t kMultitaskMask = 0x50;
constexpr int32_t kLoopMax = 32767;
// The limits are 188, 221 and 222, so start < end < verify can still hold at the top of the
// ranges, and each value fits the byte Execute narrows it to.
constexpr int32_t kChecksumStartMax = 0xBC;
constexpr int32_t kChecksumEndMax = 0xDD;
constexpr int32_t kChecksumVerifyMax = 0xDE;

// Splits requests into pieces of at most ZVX_SPD_MAX_COUNT bytes and remembers which devices had
// to be read through the kernel files.
class RomSpdEepromPort : public SpdEepromPort {
public:
    explicit RomSpdEepromPort(const std::string& kernelRoot) {
        // With any other device source kernel_ stays null, and a failed ROM read is final.
        if (plat::machine().device_source() == plat::DeviceSource::kernel) kernel_ = std::make_unique<KernelSpdFiles>(kernelRoot);
    }
    bool Read(uint8_t device, uint16_t offset, uint16_t count, uint8_t* buffer) override {
        if (!buffer) return false;
        bool ok = true;
        for (uint32_t done = 0; ok && done < count;) {
            const uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(count - done, ZVX_SPD_MAX_COUNT));
            ok = Zvx_ReadSPDBytes(buffer + done, device, static_cast<uint16_t>(offset + done), chunk) != 0;
            done += chunk;
        }
        if (ok) return true;
        // The fallback asks for the whole range again from the start of the buffer, so pieces the
        // ROM service had already delivered are not mixed with the kernel's.
        if (kernel_ && kernel_->Read(buffer, device, offset, count)) {
            fromKernel_[device] = true;
            return true;
        }
        return false;
    }
    bool Write(uint8_t device, uint16_t offset, uint16_t count, const uint8_t* buffer) override {
        // A device once read through the kernel files refuses writes for the life of this port,
        // since nothing clears the flag.
        if (!buffer || fromKernel_[device]) return false;
        for (uint32_t done = 0; done < count;) {
            const uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(count - done, ZVX_SPD_MAX_COUNT));
            // Pieces written before the failing one stay in the device, so false does not mean it
            // is unchanged; CheckModule therefore writes the saved bytes back even after a refused
            // write.
            if (Zvx_WriteSPDBytes(buffer + done, device, static_cast<uint16_t>(offset + done), chunk) == 0)
                return false;
            done += chunk;
        }
        return true;
    }

private:
    std::unique_ptr<KernelSpdFiles> kernel_;
    bool fromKernel_[kSpdTestMaxDevice] = {};
};


}  // namespace

std::unique_ptr<SpdEepromPort> MakeSpdEepromPort(const std::string& kernelRoot) {
    return std::make_unique<RomSpdEepromPort>(kernelRoot);
}

MemorySpdEepromTest::MemorySpdEepromTest(uint32_t nameId, uint32_t keywordId, int32_t testId,
                                         MemoryDevice* device)
    : MemoryDiagnosticTest(nameId, keywordId, testId, device) {}

// The test owns the parameter records allocated by CreateTestRecord.
MemorySpdEepromTest::~MemorySpdEepromTest() {
    delete parameters_;
    delete loop_;
    delete checksumStart_;
    delete checksumEnd_;
    delete checksumVerify_;
    delete stopOnError_;
}

bool MemorySpdEepromTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(library);
    loop_ = new ZVXSpinButton(library, IDS_KEY_LOOP);
    checksumStart_ = new ZVXSpinButton(library, IDS_KEY_CSUM_START);
    checksumEnd_ = new ZVXSpinButton(library, IDS_KEY_CSUM_END);
    checksumVerify_ = new ZVXSpinButton(library, IDS_KEY_CSUM_VERIFY);
    stopOnError_ = new ZVXCheckBox(library, IDS_KEY_STOP_ON_ERROR);

    bool result = parameters_->Begin(GetTestId());
    // The Add call stands before "&& result" so that a failure does not short-circuit the
    // remaining controls: each is still added, and End still closes the block Begin opened.
    result = loop_->Add(IDS_LOOP, 0, 1, kLoopMax, 1, 4, 10, kMaskAll) && result;
    result = checksumStart_->Add(IDS_CHECKSUM_START, 0, 0, kChecksumStartMax, 0, 0, 16, kMaskAll) && result;
    result = checksumEnd_->Add(IDS_CHECKSUM_END, 0, 0, kChecksumEndMax, 0, 0, 16, kMaskAll) && result;
    result = checksumVerify_->Add(IDS_CHECKSUM_VERIFY, 0, 0, kChecksumVerifyMax, 0, 0, 16, kMaskAll) && result;
    result = stopOnError_->Add(IDS_STOP_ON_ERROR, 0, 0, kMaskAll) && result;
    result = parameters_->End() && result;

    // The front end finds the test's parameter block at its offset.
    RegisterRecord({.categoryMask = kMemoryCategory,
                    .userLevels = kSpdUserLevels,
                    .remote = true,
                    .multiTaskMask = kMultitaskMask,
                    .parameterOffset = parameters_->GetOffset()});
    // The record is registered even when a control failed to add; the caller learns of that only
    // from this value.
    return result;
}

bool MemorySpdEepromTest::MemoryModelAllowsSpdTest(bool startPosted) {
    return SpdTestModelAllows(*this, startPosted);
}

bool MemorySpdEepromTest::Execute(plat::Window window, int32_t recordNumber) {
    SpdTestOption = stopOnError_ ? stopOnError_->IsChecked() : 0;
    const int32_t loops = loop_ ? loop_->GetValue() : 1;
    // SeedBase holds the pass count, raised to at least 1, and is read back below as the number of
    // passes.
    SeedBase = static_cast<uint32_t>(loops < 1 ? 1 : loops);
    const uint8_t start = static_cast<uint8_t>(checksumStart_ ? checksumStart_->GetValue() : 0);
    const uint8_t end = static_cast<uint8_t>(checksumEnd_ ? checksumEnd_->GetValue() : 0);
    const uint8_t verify = static_cast<uint8_t>(checksumVerify_ ? checksumVerify_->GetValue() : 0);
    DiagnosticTest::Execute(window, recordNumber);

    char starting[kMemTextSize], name[kMemTextSize], text[3 * kMemTextSize];
    LoadText(IDS_STARTING_MEMORY, starting);
    LoadText(IDS_SPD_EEPROM_TEST, name);
    std::snprintf(text, sizeof text, "%s%s", starting, name);
    const int32_t started = PostStatusLine(text, kMaskAll, false);

    const bool generic = !MemoryModelAllowsSpdTest(started != 0);
    // Both cases end as aborted, but the return value differs: false if the status line could not
    // be posted, true if only the memory model ruled the test out.
    if (started == 0 || generic) {
        // Nothing was tested: the run says so instead of passing.
        PostTestAborted();
        FreeMessageArea();
        return started != 0;
    }

    DriverCommandValue(State().driver, MEMDRV_SET_WINDOW, window, State().IsNt());

    std::unique_ptr<SpdEepromPort> port = MakePort();
    bool runResult = true;
    // Needed beside runResult, which is already true again when a pass finds the termination
    // request; without it a stopped run would be posted as passed.
    bool aborted = false;
    const int passes = static_cast<int>(SeedBase);
    for (int pass = 1; pass <= passes; ++pass) {
        ReportPass(pass, passes, false, 0);
        ErrorFlags = 0;
        runResult = true;
        if (CheckTerminate()) {
            PostTestAborted();
            aborted = true;
            break;
        }
        SpdCheckResult result;
        if (!port || !CheckSpdEeproms(*port, start, end, verify, &result)) {
            // Without a port no check ran to set a code, so the failure is reported as a read
            // error.
            if (!port) result.code = kMemErrSpdRead;
            ReportFailure(result);
            ErrorFlags |= result.code;
            runResult = false;
            break;
        }
        runResult = PostProgress(0, kMaskAll) == 1;
        if (runResult) PostProgress(100, kMaskAll);
        ReportTestComplete(IDS_SPD_EEPROM_TEST, passes);
    }
    // An aborted run is no pass.
    if (runResult && !aborted) {
        PostProgress(100, kMaskAll);
        runResult = PostTestPassed() == 1;
    }
    FreeMessageArea();
    return runResult && !aborted;
}

bool MemorySpdEepromTest::CheckSpdEeproms(SpdEepromPort& port, uint8_t checksumStart, uint8_t checksumEnd,
                                          uint8_t checksumVerify, SpdCheckResult* result) {
    *result = SpdCheckResult{};
    // The table ends at the first board without a name id, and both loops stop at the first module
    // that fails.
    for (int b = 0; b < kMaxBoards && Boards[b].nameId != 0 && result->code == 0; ++b) {
        const BoardEntry& board = Boards[b];
        if (!board.modules) continue;
        for (int m = 0; m < board.moduleCount && result->code == 0; ++m) {
            const ModuleEntry& module = board.modules[m];
            if (module.sizeMB == 0) continue;
            // Empty slots are skipped but still counted, so numbers follow the slot: index 2 is
            // device 2 and is reported as DIMM 3.
            result->moduleNumber = m + 1;
            CheckModule(port, static_cast<uint8_t>(m), checksumStart, checksumEnd, checksumVerify, result);
        }
    }
    return result->code == 0;
}

// Expects result->code to be 0 on entry, because the return value and several decisions below
// depend on it. Devices no larger than kSpdPatternStart are only read and, if asked, checksummed.
bool MemorySpdEepromTest::CheckModule(SpdEepromPort& port, uint8_t device, uint8_t checksumStart,
                                      uint8_t checksumEnd, uint8_t checksumVerify, SpdCheckResult* result) {
    // Returns false so that early exits can return it directly. Once the pattern is written,
    // callers ignore that value and carry on, because the restore must still run.
    auto fail = [result](uint16_t code, uint32_t offset = 0, uint32_t expected = 0, uint32_t actual = 0) {
        result->code = code;
        result->failOffset = offset;
        result->expected = expected;
        result->actual = actual;
        return false;
    };
    uint8_t totalBytes = 0;
    if (!port.Read(device, kSpdTotalBytes, 1, &totalBytes)) return fail(kMemErrSpdRead);
    const uint32_t size = SpdDeviceSize(totalBytes);
    if (size == 0) return true;  // no SPD data on this module

    // This copy is the only source for the restore and also feeds the checksum, so it must be
    // complete before the first write.
    uint8_t saved[kSpdTestMaxDevice] = {};
    if (!port.Read(device, 0, static_cast<uint16_t>(size), saved)) return fail(kMemErrSpdRead);

    char label[kMemTextSize], text[2 * kMemTextSize];
    LoadText(IDS_TESTING_SPD_DIMM, label);
    std::snprintf(text, sizeof text, "%s %d", label, result->moduleNumber);
    PostStatusTty(text, kMaskAuditorDeveloper);

    bool restoreChecked = true;
    if (size > kSpdPatternStart) {
        uint8_t pattern[kSpdTestMaxDevice];
        // Each byte holds the low eight bits of its own offset, so data landing at a wrong address
        // shows up as a mismatch.
        for (uint32_t j = 0; j < kSpdTestMaxDevice; ++j) pattern[j] = static_cast<uint8_t>(j);
        const uint16_t upper = static_cast<uint16_t>(size - kSpdPatternStart);
        if (!port.Write(device, kSpdPatternStart, upper, pattern + kSpdPatternStart)) {
            // A refused first write may still have changed some bytes.
            port.Write(device, kSpdPatternStart, upper, saved + kSpdPatternStart);
            return fail(kMemErrSpdWrite);
        }
        uint8_t back[kSpdTestMaxDevice] = {};
        if (!port.Read(device, 0, static_cast<uint16_t>(size), back)) {
            // No return here: the pattern is still in the device and has to be replaced first.
            fail(kMemErrSpdRead);
        } else {
            for (uint32_t j = kSpdPatternStart; j < size; ++j)
                if (back[j] != pattern[j]) {
                    fail(kMemErrSpdMismatch, j, pattern[j], back[j]);
                    break;
                }
        }

        // The saved bytes go back, and must be there: an EEPROM left holding
        // the pattern is a failure.
        const bool restored = port.Write(device, kSpdPatternStart, upper, saved + kSpdPatternStart);
        uint8_t after[kSpdTestMaxDevice] = {};
        const bool reread = restored && port.Read(device, kSpdPatternStart, upper, after + kSpdPatternStart);
        // The value size means no difference, as real offsets are below it.
        uint32_t differs = size;
        if (reread)
            for (uint32_t j = kSpdPatternStart; j < size; ++j)
                if (after[j] != saved[j]) {
                    differs = j;
                    break;
                }
        restoreChecked = restored && reread && differs == size;
        // An earlier read error or mismatch keeps its code, but restoreChecked stays false and so
        // still blocks the checksum step.
        if (result->code == 0 && !restoreChecked) {
            if (!restored) fail(kMemErrSpdWrite);
            else if (!reread) fail(kMemErrSpdRead);
            else fail(kMemErrSpdMismatch, differs, saved[differs], after[differs]);
        }
    }

    // The checksum byte over the saved bytes; it can replace a pattern
    // mismatch of this module, never a failed restore.
    const bool checksum = checksumEnd != 0 && checksumVerify != 0 && checksumStart < checksumEnd &&
                          checksumEnd < checksumVerify && checksumVerify < size;
    if (checksum && restoreChecked && (result->code == 0 || result->code == kMemErrSpdMismatch)) {
        uint8_t sum = 0;
        // The end offset is included, and the sum wraps at 256. Bytes F0h and 20h add up to 10h,
        // so the stored byte must be F0h, which brings the total to zero.
        for (uint32_t j = checksumStart; j <= checksumEnd; ++j) sum = static_cast<uint8_t>(sum + saved[j]);
        const uint8_t computed = static_cast<uint8_t>(-sum);
        if (computed != saved[checksumVerify]) fail(kMemErrSpdChecksum, checksumVerify, computed, saved[checksumVerify]);
    }
    return result->code == 0;
}

// Read and write errors give two lines; mismatch and checksum errors give three, with the offset
// and both values.
void MemorySpdEepromTest::ReportFailure(const SpdCheckResult& result) {
    char lines[3][3 * kMemTextSize] = {};
    char word[kMemTextSize], format[kMemTextSize];
    int count = 0;
    if (result.code == kMemErrSpdRead || result.code == kMemErrSpdWrite) {
        LoadText(IDS_SPD_BIOS_ERROR, lines[count++]);
        LoadText(result.code == kMemErrSpdRead ? IDS_SPD_READ_ERROR : IDS_SPD_WRITE_ERROR, word);
        std::snprintf(lines[count++], sizeof lines[0], "DIMM %d: %s", result.moduleNumber, word);
    } else {
        LoadText(result.code == kMemErrSpdMismatch ? IDS_SPD_MISMATCH : IDS_SPD_CHECKSUM_ERROR, word);
        std::snprintf(lines[count++], sizeof lines[0], "DIMM %d: %s", result.moduleNumber, word);
        LoadText(IDS_FAILED_ADDRESS, word);
        std::snprintf(lines[count++], sizeof lines[0], "%s: %Xh", word, result.failOffset);
        LoadText(IDS_EXPECTED_ACTUAL, format);
        dlfw::format_text(lines[count++], sizeof lines[0], format, {result.expected, result.actual});
    }
    VErrorEventList* list = GetErrorEventList();
    // Without an event list or a new event, the lines still reach the status display. The event is
    // posted only after its text has been added.
    VErrorClass* error = list ? list->NewError(kMemErrorFamily, kMemUnitSpdEeprom, result.code) : nullptr;
    for (int i = 0; i < count; ++i) {
        if (error) error->AddTextItem(lines[i]);
        PostStatusTty(lines[i], kMaskAuditorDeveloper);
    }
    if (error) PostError(error);
}
