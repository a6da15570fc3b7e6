/*
 * Provokes and looks for cache errors by filling memory with the caches off and then on, and
 * reading the machine-check banks afterwards. McaArming holds the register values to give back and
 * the errors that were there before. FillCache must call its Restore on every path once Arm has
 * been tried. On a multiprocessor system a twin runs FillCache on the device's processor and
 * leaves its findings in the McaFamily, from which the thread procedure posts them on the launched
 * test.
 */
#include "cpu_mca_fill_cache.h"

#include <cstdio>
#include <map>

#include "cpu_ids.h"
#include "cpu_vncpu.h"
#include "dl_text.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t kFillBytes = 4096;
constexpr uint32_t kFillSettleMs = 100;
constexpr uint32_t kCacheHierarchyCode = 1;  // bits 15..8 of the error code
constexpr uint32_t kLevelOne = 1;            // bits 1..0

// Fills a fresh block with its byte offsets; false when it cannot be had.
bool fill_block() {
    const plat::MemHandle block = plat::mem_alloc(plat::kMemMoveable | plat::kMemZeroInit, kFillBytes);
    if (!block) return false;
    // volatile keeps the compiler from dropping writes to a block that is never read and is freed
    // at once.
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

}  // namespace

bool c_MCA_FillCache_Test::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = CreateMcaParameters(*this, parameters_, clear_);
    // Comes after CreateMcaParameters, because the offset is taken from the parameter block made
    // there.
    Register({.userLevels = kCpuUserLevelsTechnical, .remote = true, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool c_MCA_FillCache_Test::Execute(plat::Window window, int32_t recordNumber) {
    return RunMcaTest(*this, window, recordNumber, IDS_MCA_NEW, kKeyMcaFill, clear_.get(),
                      [this] { return McaFillCacheThreadProc(this); }, [this] { return FillCache(); });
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
        // The changed flag is set only if the write succeeded, so Restore writes CR4 back only
        // when it was really altered.
        if (d_.ReadCR4(&cr4_) == 0 && (cr4_ & kCr4MachineCheck)) cr4Changed_ = d_.WriteCR4(cr4_ & ~kCr4MachineCheck) == 0;
        if (controls) {
            // Starts at 1, so the control of bank 0 is not written. A bank whose control cannot be
            // read is passed over, since its old value could not be given back.
            for (unsigned i = 1; i < banks_; ++i) {
                uint32_t high = 0, low = 0;
                if (d_.ReadMsr(McaControlOf(i), &high, &low) != 0) continue;
                const uint32_t w = d_.WriteMsr(McaControlOf(i), 0xFFFFFFFFu, 0xFFFFFFFFu);
                // May leave with some banks already changed; those are in controls_, so the caller
                // has to call Restore after a false as well.
                if (McaUnavailable(w)) return false;
                if (w == 0) controls_[i] = {high, low};
            }
        }
        for (unsigned i = 0; i < banks_; ++i) {
            uint32_t high = 0, low = 0;
            if (d_.ReadMsr(McaStatusOf(i), &high, &low) != 0) continue;
            // An error already present is remembered for NewError. With clearing asked for it is
            // wiped instead, and whatever is valid later is new.
            if ((high & kMciValid) && !clear_) {
                evidence_[i] = {high, low};
                continue;
            }
            if (McaUnavailable(d_.WriteMsr(McaStatusOf(i), 0, 0))) return false;
        }
        return true;
    }
    void DisableCaches() {
        if (d_.ReadCR0(&cr0_) != 0) return;
        cr0Changed_ = d_.WriteCR0(cr0_ | kCr0CacheDisable) == 0;
        // Setting the disable bit does not empty the caches; lines already held would still be
        // used without this flush.
        d_.FlushCaches();
    }
    void RestoreCaches() {
        if (cr0Changed_) d_.WriteCR0(cr0_);
        // Makes the second call, from Restore, do nothing.
        cr0Changed_ = false;
    }
    // The new error of a bank, if any: false for none.
    bool NewError(unsigned bank, uint32_t* high, uint32_t* low) {
        if (d_.ReadMsr(McaStatusOf(bank), high, low) != 0 || !(*high & kMciValid)) return false;
        auto it = evidence_.find(bank);
        // The same value in both halves is the old error. If either half differs, for instance
        // because the overflow bit has since been set, the bank counts as new.
        if (it != evidence_.end() && it->second.first == *high && it->second.second == *low) return false;
        if (clear_) d_.WriteMsr(McaStatusOf(bank), 0, 0);
        return true;
    }
    void Restore() {
        RestoreCaches();
        if (cr4Changed_) d_.WriteCR4(cr4_);
        cr4Changed_ = false;
        for (const auto& [bank, value] : controls_) d_.WriteMsr(McaControlOf(bank), value.first, value.second);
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
    McaFamily& family = State().mca;
    const bool clear = McaBodyStart(*this, clear_.get());
    c_VnCpuService& driver = c_VnCpuService::Instance();
    char message[kCpuTextSize] = {};
    uint16_t key3 = 0;
    uint32_t low = 0;
    if (!ReadMcaCapability(*this, driver, message, &key3, &low)) return kBodyAborted;
    if (key3 == 0) {
        const unsigned banks = low & 0xFF;
        McaArming arming(driver, banks, clear);
        // A false from Arm ends the test as aborted, not failed, after the registers are put back.
        if (!arming.Arm((low & kMcgCtlPresent) != 0)) {
            arming.Restore();
            const int32_t aborted = McaAbortWith(*this, IDS_MCA_UNWRITABLE);
            FreeMessageArea();
            return aborted;
        }
        arming.DisableCaches();
        // The first fill goes with the caches off. They must be on again before the second, which
        // is tried only if the first got its memory.
        const bool first = fill_block();
        Sleep(kFillSettleMs);
        arming.RestoreCaches();
        const bool second = first && fill_block();
        if (!second) {
            key3 = kErrMcaAllocation;
        } else {
            for (unsigned i = 0; i < banks; ++i) {
                uint32_t sh = 0, sl = 0;
                // NewError stands first on purpose of order: it clears the status when asked, even
                // for an error that the code test then passes over.
                if (!arming.NewError(i, &sh, &sl) || ((sl >> 8) & 0xFF) != kCacheHierarchyCode) continue;
                // A low half of 0135h has 01h in bits 15..8 and 1 in its lowest two bits, so it is
                // level one; 0136h ends in 2 and is reported as L2, as is any value other than 1.
                // The loop goes on, so the last matching bank is the one reported.
                const bool levelOne = (sl & 3) == kLevelOne;
                key3 = levelOne ? kErrMcaL1 : kErrMcaL2;
                char text[kCpuTextSize], format[kCpuTextSize], at[kCpuTextSize];
                LoadText(levelOne ? IDS_MCA_L1 : IDS_MCA_L2, text);
                LoadText(IDS_MCA_AT_BANK, format);
                dlfw::format_text(at, sizeof at, format, {static_cast<int32_t>(i + 1)});
                char line[2 * kCpuTextSize];
                std::snprintf(line, sizeof line, "%s%s", text, at);
                McaSetLine(message, line);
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
        // A twin only stores its finding; the thread procedure posts it on the launched test.
        if (IsTwin()) {
            family.fillKey3 = key3;
            McaSetLine(family.fillLine, message);
        } else {
            PostErrorWithLines(kCpuFamily, kKeyMcaFill, key3, {message});
        }
    }
    FreeMessageArea();
    return result;
}

uint32_t McaFillCacheThreadProc(c_MCA_FillCache_Test* launched) {
    McaFamily& family = launched->State().mca;
    // Cleared before the run, so that a former run's error cannot be posted for this one.
    family.fillKey3 = 0;
    family.fillLine[0] = '\0';
    family.launched = launched;
    const int32_t result = RunTwinOnProcessor<c_MCA_FillCache_TestX>(
        family, *launched, IDS_KEY_MCA_FILL, [](c_MCA_FillCache_TestX& twin) { return twin.FillCache(); });
    // An abort is not posted here, as McaAbortWith has done so already; it returns 0 just like a
    // failure.
    if (result == kBodyFailed) launched->PostErrorWithLines(kCpuFamily, kKeyMcaFill, family.fillKey3, {family.fillLine});
    return result == kBodyPassed ? 1 : 0;
}
