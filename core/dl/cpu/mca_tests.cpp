/*
 * Checks the processor's machine-check banks, once for errors already logged and once for cache
 * errors that a memory fill brings out. Execute of both tests goes through run_mca, which runs the
 * body directly on one processor, or on a thread where a twin object runs it. The bodies answer
 * passed, failed or aborted; a twin leaves its failure text in g_mca and the thread procedure
 * posts it through the launched test. Both tests share g_mca, so run_mca takes it before writing
 * to it and releases it again.
 */
#include "mca_tests.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "cpu_library.h"
#include "dl_text.h"
#include "platform/devices.h"
#include "platform/memory.h"
#include "vncpu/vncpuif.h"

namespace {

constexpr uint32_t kFillBytes = 4096;
constexpr uint32_t kFillSettleMs = 100;
constexpr uint32_t kCacheHierarchyCode = 1;  // bits 15..8 of the error code
constexpr uint32_t kLevelOne = 1;            // bits 1..0

McaFamily g_mca;

// A bank owns four consecutive registers, control first and status second: bank 2 has its control
// at base + 8 and its status at base + 9.
uint32_t control_of(unsigned bank) { return kMsrMcBank + 4 * bank; }
uint32_t status_of(unsigned bank) { return kMsrMcBank + 4 * bank + 1; }

// A driver that cannot reach the registers here answers these; any other
// failure is a register access that faulted.
bool unavailable(uint32_t result) {
    return result == plat::kErrNotSupported || result == plat::kErrAccessDenied ||
           result == plat::kErrInvalidHandle || result == plat::kErrInvalidFunction;
}

void set_line(char* line, const char* text) { dlfw::copy_text(line, kCpuTextSize, text); }

// Both tests carry the "Clear error after test" box: neither clears a
// bank's evidence unless asked.
bool create_mca_parameters(c_CpuTest& test, std::unique_ptr<ZVXTestParametersRecord>& parameters,
                           std::unique_ptr<ZVXCheckBox>& clear) {
    DiagnosticLibrary* library = test.GetLibrary();
    parameters = std::make_unique<ZVXTestParametersRecord>(library);
    clear = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_CLEAR_ERRORS);
    bool result = parameters->Begin(test.GetTestId());
    // The calls stand before the && so that Add and End run even after an earlier step failed and
    // Begin is matched by End.
    result = clear->Add(IDS_CLEAR_ERRORS, 0, 0, kCpuMaskAll) && result;
    result = parameters->End() && result;
    return result;
}

// The abort of a test whose driver cannot reach the registers: the reason
// as status, then aborted.
int32_t abort_with(c_CpuTest& test, uint32_t reasonId) {
    test.PostHeadlineId(reasonId);
    test.PostTestAborted();
    return kBodyAborted;
}

// Fills a fresh block with its byte offsets; false when it cannot be had.
bool fill_block() {
    const plat::MemHandle block = plat::mem_alloc(plat::kMemMoveable | plat::kMemZeroInit, kFillBytes);
    if (!block) return false;
    // The volatile access keeps the compiler from dropping stores to a block that is never read
    // and soon freed.
    auto* bytes = static_cast<volatile uint8_t*>(plat::mem_lock(block));
    if (!bytes) {
        plat::mem_free(block);
        return false;
    }
    for (uint32_t j = 0; j < kFillBytes; ++j) bytes[j] = static_cast<uint8_t>(j % 256);
    plat::mem_unlock(block);
    plat::mem_free(block);
    return true;
}

// The per-processor run of both tests (the body posts its own report on the
// single-processor path; on the thread the procedure posts a failure).
template <class Test>
bool run_mca(Test& test, plat::Window window, int32_t recordNumber, uint32_t headlineId, uint16_t familyKey,
             uint32_t (*procedure)(Test*), int32_t (Test::*body)()) {
    McaFamily& family = g_mca;
    // The family is taken before its fields are written, since the other MCA test uses the same
    // object.
    TakeFamily(test, family);
    family.window = window;
    family.recordNumber = recordNumber;
    // The box is copied here because a twin reads clearErrors rather than a box of its own.
    family.clearErrors = test.ClearErrors() && test.ClearErrors()->IsChecked();
    test.DiagnosticTest::Execute(window, recordNumber);
    ResolveProcessor(family, GetCpuSystemCounts().numberOfProcessors, *test.GetDevice());
    bool result;
    if (family.processorCount < 2) {
        // The family can go before the body runs: a body that is no twin reads its own box and
        // posts its own error, leaving the family untouched. An aborted body counts as not passed.
        ReleaseFamily(family);
        result = (test.*body)() == kBodyPassed;
    } else {
        if (ProcessorIsActive(family.mask)) {
            result = RunOnProcessorThread(test, family, [&test, procedure] { return procedure(&test); });
        } else {
            PostNotRecognized(test, headlineId, familyKey);
            result = false;
        }
        test.Sleep(kFamilySettleMs);
        ReleaseFamily(family);
    }
    test.FreeMessageArea();
    return result;
}

}  // namespace

McaFamily& McaFamilyState() { return g_mca; }

// --- MCA ID ----------------------------------------------------------------------

bool c_MCA_ID_Test::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = create_mca_parameters(*this, parameters_, clear_);
    RecordFields fields;
    fields.userLevels = kCpuUserLevelsTechnical;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    return result;
}

bool c_MCA_ID_Test::Execute(plat::Window window, int32_t recordNumber) {
    return run_mca<c_MCA_ID_Test>(*this, window, recordNumber, IDS_MCA_PENDING, kKeyMcaId, McaIdThreadProc,
                                  &c_MCA_ID_Test::CheckBanks);
}

int32_t c_MCA_ID_Test::CheckBanks() {
    McaFamily& family = g_mca;
    // run_mca did this for the launched object only, so the twin starts itself with the stored
    // window and record number.
    if (IsTwin()) DiagnosticTest::Execute(family.window, family.recordNumber);
    const bool clear = IsTwin() ? family.clearErrors : (clear_ && clear_->IsChecked());
    c_VnCpuService& driver = c_VnCpuService::Instance();
    char message[kCpuTextSize] = {}, status[kCpuTextSize] = {};
    uint16_t key3 = 0;

    uint32_t high = 0, low = 0;
    const uint32_t cap = driver.ReadMsr(kMsrMcgCap, &high, &low);
    if (unavailable(cap)) {
        const int32_t aborted = abort_with(*this, IDS_MCA_UNREADABLE);
        FreeMessageArea();
        return aborted;
    }
    if (cap != 0) {
        std::snprintf(message, sizeof message, "Err = 0x%x", cap);
        key3 = kErrMcaCapRead;
    } else if ((low & 0xFF) == 0) {
        key3 = kErrMcaNoBanks;
    } else {
        // The low byte of the capability register is the number of banks, so it is at most 255.
        const unsigned banks = low & 0xFF;
        for (unsigned i = 0; i < banks; ++i) {
            uint32_t sh = 0, sl = 0;
            const uint32_t read = driver.ReadMsr(status_of(i), &sh, &sl);
            // The flags count only under the valid bit; a valid status with none of the three,
            // such as a plain corrected error, does not fail this test.
            const bool indicated = (sh & kMciValid) && (sh & (kMciOverflow | kMciUncorrected | kMciContextCorrupt));
            // A failed read leaves sh at 0, so the read result has to be tested as well or an
            // unreadable bank would pass.
            if (read == 0 && !indicated) continue;
            key3 = kErrMcaPending;
            const uint32_t textId = read != 0                ? IDS_MCA_STATUS_READ
                                    : (sh & kMciOverflow)    ? IDS_MCA_OVERFLOW
                                    : (sh & kMciUncorrected) ? IDS_MCA_UNCORRECTED
                                                             : IDS_MCA_CONTEXT_CORRUPT;
            char format[kCpuTextSize];
            LoadText(textId, format);
            // Messages number the banks from 1, so register bank 0 is shown as 1.
            dlfw::format_text(message, sizeof message, format, {static_cast<int32_t>(i + 1)});
            if (read == 0) {
                std::snprintf(status, sizeof status, "MCi_STATUS = 0x%08X%08X", sh, sl);
                // The status is formatted first, because clearing destroys it. The loop ends at
                // this bank, so the ones after it are neither reported nor cleared.
                if (clear) driver.WriteMsr(status_of(i), 0, 0);
            }
            break;
        }
    }

    int32_t result = kBodyPassed;
    if (key3 == 0) {
        PostCompleted();
    } else {
        result = kBodyFailed;
        PostHeadlineId(IDS_MCA_PENDING);
        if (IsTwin()) {
            // The twin only leaves its findings here; McaIdThreadProc posts them through the
            // launched test once the twin is done.
            family.idKey3 = key3;
            set_line(family.idLines[0], message);
            set_line(family.idLines[1], status);
        } else {
            PostErrorWithLines(kCpuFamily, kKeyMcaId, key3, {message, status});
        }
    }
    FreeMessageArea();
    return result;
}

uint32_t McaIdThreadProc(c_MCA_ID_Test* launched) {
    McaFamily& family = g_mca;
    // Key and texts of an earlier run are emptied so that they cannot turn up in this run's error.
    family.idKey3 = 0;
    family.idLines[0][0] = family.idLines[1][0] = '\0';
    family.launched = launched;
    const int32_t result = RunTwinOnProcessor<c_MCA_ID_TestX>(family, *launched, IDS_KEY_MCA_ID,
                                                              [](c_MCA_ID_TestX& twin) { return twin.CheckBanks(); });
    // An aborted body has already posted its own end, so just a failure is posted here; both
    // answer 0.
    if (result == kBodyFailed)
        launched->PostErrorWithLines(kCpuFamily, kKeyMcaId, family.idKey3, {family.idLines[0], family.idLines[1]});
    return result == kBodyPassed ? 1 : 0;
}

// --- MCA fill cache ------------------------------------------------------------------

bool c_MCA_FillCache_Test::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = create_mca_parameters(*this, parameters_, clear_);
    RecordFields fields;
    fields.userLevels = kCpuUserLevelsTechnical;
    fields.remote = 1;
    fields.parameterOffset = parameters_->GetOffset();
    RegisterRecord(fields);
    return result;
}

bool c_MCA_FillCache_Test::Execute(plat::Window window, int32_t recordNumber) {
    return run_mca<c_MCA_FillCache_Test>(*this, window, recordNumber, IDS_MCA_NEW, kKeyMcaFill,
                                         McaFillCacheThreadProc, &c_MCA_FillCache_Test::FillCache);
}

namespace {

// What the fill-cache check changes, and gives back as it was: CR4's
// machine-check enable, CR0's cache setting and the bank controls. Bank
// statuses that held an error before the check are evidence: they are left
// alone (and not counted as new) unless clearing is asked for.
class McaArming {
public:
    McaArming(c_VnCpuService& driver, unsigned banks, bool clear) : d_(driver), banks_(banks), clear_(clear) {}

    // False when the driver may not write the registers here.
    bool Arm(bool controls) {
        // The flag is set only if the write worked, so Restore never writes back a value that was
        // not read or not changed.
        if (d_.ReadCR4(&cr4_) == 0 && (cr4_ & kCr4MachineCheck)) cr4Changed_ = d_.WriteCR4(cr4_ & ~kCr4MachineCheck) == 0;
        if (controls) {
            // Bank 0 keeps its control as it is; the others get all their reporting bits set.
            for (unsigned i = 1; i < banks_; ++i) {
                uint32_t high = 0, low = 0;
                if (d_.ReadMsr(control_of(i), &high, &low) != 0) continue;
                const uint32_t w = d_.WriteMsr(control_of(i), 0xFFFFFFFFu, 0xFFFFFFFFu);
                if (unavailable(w)) return false;
                if (w == 0) controls_[i] = {high, low};
            }
        }
        for (unsigned i = 0; i < banks_; ++i) {
            uint32_t high = 0, low = 0;
            if (d_.ReadMsr(status_of(i), &high, &low) != 0) continue;
            // With clearing off, a valid status is remembered as evidence instead of wiped, and
            // NewError compares against it; other statuses are zeroed.
            if ((high & kMciValid) && !clear_) {
                evidence_[i] = {high, low};
                continue;
            }
            if (unavailable(d_.WriteMsr(status_of(i), 0, 0))) return false;
        }
        return true;
    }
    void DisableCaches() {
        if (d_.ReadCR0(&cr0_) != 0) return;
        // Caching is switched off before the flush; the other way round, lines could fill again
        // after it.
        cr0Changed_ = d_.WriteCR0(cr0_ | kCr0CacheDisable) == 0;
        d_.FlushCaches();
    }
    void RestoreCaches() {
        if (cr0Changed_) d_.WriteCR0(cr0_);
        cr0Changed_ = false;
    }
    // The new error of a bank, if any: false for none.
    bool NewError(unsigned bank, uint32_t* high, uint32_t* low) {
        if (d_.ReadMsr(status_of(bank), high, low) != 0 || !(*high & kMciValid)) return false;
        auto it = evidence_.find(bank);
        // Only the same 64 bits count as the old error, so a status that changed since Arm is new.
        if (it != evidence_.end() && it->second.first == *high && it->second.second == *low) return false;
        if (clear_) d_.WriteMsr(status_of(bank), 0, 0);
        return true;
    }
    // Works after a partial Arm too, as each piece is undone only if its change was recorded; the
    // emptied records make a second call do nothing.
    void Restore() {
        RestoreCaches();
        if (cr4Changed_) d_.WriteCR4(cr4_);
        cr4Changed_ = false;
        for (const auto& [bank, value] : controls_) d_.WriteMsr(control_of(bank), value.first, value.second);
        controls_.clear();
    }

private:
    c_VnCpuService& d_;
    unsigned banks_;
    bool clear_;
    uint32_t cr0_ = 0, cr4_ = 0;
    bool cr0Changed_ = false, cr4Changed_ = false;
    std::map<unsigned, std::pair<uint32_t, uint32_t>> controls_;
    std::map<unsigned, std::pair<uint32_t, uint32_t>> evidence_;
};

}  // namespace

int32_t c_MCA_FillCache_Test::FillCache() {
    McaFamily& family = g_mca;
    if (IsTwin()) DiagnosticTest::Execute(family.window, family.recordNumber);
    const bool clear = IsTwin() ? family.clearErrors : (clear_ && clear_->IsChecked());
    c_VnCpuService& driver = c_VnCpuService::Instance();
    char message[kCpuTextSize] = {};
    uint16_t key3 = 0;

    uint32_t high = 0, low = 0;
    const uint32_t cap = driver.ReadMsr(kMsrMcgCap, &high, &low);
    if (unavailable(cap)) {
        const int32_t aborted = abort_with(*this, IDS_MCA_UNREADABLE);
        FreeMessageArea();
        return aborted;
    }
    if (cap != 0) {
        std::snprintf(message, sizeof message, "Err = 0x%x", cap);
        key3 = kErrMcaCapRead;
    } else if ((low & 0xFF) == 0) {
        key3 = kErrMcaNoBanks;
    } else {
        const unsigned banks = low & 0xFF;
        McaArming arming(driver, banks, clear);
        // The bank controls are opened only when the capability register reports the global
        // control register. A refusal can come halfway through Arm, so Restore runs before the
        // abort.
        if (!arming.Arm((low & kMcgCtlPresent) != 0)) {
            arming.Restore();
            const int32_t aborted = abort_with(*this, IDS_MCA_UNWRITABLE);
            FreeMessageArea();
            return aborted;
        }
        arming.DisableCaches();
        // The first fill runs with caching disabled and the second after CR0 is back, so that the
        // second can go through the caches. If the first gets no block, the second is skipped.
        const bool first = fill_block();
        Sleep(kFillSettleMs);
        arming.RestoreCaches();
        const bool second = first && fill_block();
        if (!second) {
            key3 = kErrMcaAllocation;
        } else {
            for (unsigned i = 0; i < banks; ++i) {
                uint32_t sh = 0, sl = 0;
                // NewError comes first and, with clearing on, wipes any new status, even one whose
                // code is not a cache error. A low half of 0x0135 has 1 in bits 15..8 and 1 in
                // bits 1..0, hence level one; 0x0136 ends in 2 and is reported as level two, as is
                // any other level.
                if (!arming.NewError(i, &sh, &sl) || ((sl >> 8) & 0xFF) != kCacheHierarchyCode) continue;
                const bool levelOne = (sl & 3) == kLevelOne;
                key3 = levelOne ? kErrMcaL1 : kErrMcaL2;
                char text[kCpuTextSize], format[kCpuTextSize], at[kCpuTextSize];
                LoadText(levelOne ? IDS_MCA_L1 : IDS_MCA_L2, text);
                LoadText(IDS_MCA_AT_BANK, format);
                dlfw::format_text(at, sizeof at, format, {static_cast<int32_t>(i + 1)});
                char line[2 * kCpuTextSize];
                std::snprintf(line, sizeof line, "%s%s", text, at);
                // The loop goes on after a hit so that NewError sees every bank; the last match is
                // the one reported.
                set_line(message, line);
            }
        }
        arming.Restore();
    }

    int32_t result = kBodyPassed;
    if (key3 == 0) {
        PostCompleted();
    } else {
        result = kBodyFailed;
        PostHeadlineId(IDS_MCA_NEW);
        if (IsTwin()) {
            family.fillKey3 = key3;
            set_line(family.fillLine, message);
        } else {
            PostErrorWithLines(kCpuFamily, kKeyMcaFill, key3, {message});
        }
    }
    FreeMessageArea();
    return result;
}

uint32_t McaFillCacheThreadProc(c_MCA_FillCache_Test* launched) {
    McaFamily& family = g_mca;
    family.fillKey3 = 0;
    family.fillLine[0] = '\0';
    family.launched = launched;
    const int32_t result = RunTwinOnProcessor<c_MCA_FillCache_TestX>(
        family, *launched, IDS_KEY_MCA_FILL, [](c_MCA_FillCache_TestX& twin) { return twin.FillCache(); });
    if (result == kBodyFailed) launched->PostErrorWithLines(kCpuFamily, kKeyMcaFill, family.fillKey3, {family.fillLine});
    return result == kBodyPassed ? 1 : 0;
}
