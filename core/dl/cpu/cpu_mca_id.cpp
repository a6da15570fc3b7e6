/*
 * Looks through the machine-check banks for an error that is already pending, and provokes none
 * itself. CheckBanks does the work on the calling processor: directly on a single-processor
 * system, else in a twin started by McaIdThreadProc. The twin passes its error key and two lines
 * back through the McaFamily, and the thread procedure posts them on the launched test.
 */
#include "cpu_mca_id.h"

#include <cstdio>

#include "cpu_ids.h"
#include "cpu_vncpu.h"
#include "dl_text.h"

bool c_MCA_ID_Test::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool result = CreateMcaParameters(*this, parameters_, clear_);
    Register({.userLevels = kCpuUserLevelsTechnical, .parameterOffset = parameters_->GetOffset()});
    return result;
}

bool c_MCA_ID_Test::Execute(plat::Window window, int32_t recordNumber) {
    // The first function is for the run on a processor's thread, the second for the direct run;
    // RunMcaTest calls at most one of them.
    return RunMcaTest(*this, window, recordNumber, IDS_MCA_PENDING, kKeyMcaId, clear_.get(),
                      [this] { return McaIdThreadProc(this); }, [this] { return CheckBanks(); });
}

int32_t c_MCA_ID_Test::CheckBanks() {
    McaFamily& family = State().mca;
    const bool clear = McaBodyStart(*this, clear_.get());
    c_VnCpuService& driver = c_VnCpuService::Instance();
    char message[kCpuTextSize] = {}, status[kCpuTextSize] = {};
    uint16_t key3 = 0;
    uint32_t low = 0;
    if (!ReadMcaCapability(*this, driver, message, &key3, &low)) return kBodyAborted;
    if (key3 == 0) {
        const unsigned banks = low & 0xFF;
        for (unsigned i = 0; i < banks; ++i) {
            uint32_t sh = 0, sl = 0;
            const uint32_t read = driver.ReadMsr(McaStatusOf(i), &sh, &sl);
            // A valid status alone is not enough. A high half of 80000000h is passed over, while
            // A0000000h, valid with the uncorrected bit, is reported.
            const bool indicated = (sh & kMciValid) && (sh & (kMciOverflow | kMciUncorrected | kMciContextCorrupt));
            // A status that cannot be read counts as a finding too.
            if (read == 0 && !indicated) continue;
            key3 = kErrMcaPending;
            // One text is chosen, in this order of precedence: with E0000000h both overflow and
            // uncorrected are set, and overflow is named.
            const uint32_t textId = read != 0                ? IDS_MCA_STATUS_READ
                                    : (sh & kMciOverflow)    ? IDS_MCA_OVERFLOW
                                    : (sh & kMciUncorrected) ? IDS_MCA_UNCORRECTED
                                                             : IDS_MCA_CONTEXT_CORRUPT;
            char format[kCpuTextSize];
            LoadText(textId, format);
            dlfw::format_text(message, sizeof message, format, {static_cast<int32_t>(i + 1)});
            if (read == 0) {
                std::snprintf(status, sizeof status, "MCi_STATUS = 0x%08X%08X", sh, sl);
                // Comes after the status text is made, so the report keeps the value that is wiped
                // here.
                if (clear) driver.WriteMsr(McaStatusOf(i), 0, 0);
            }
            // The first finding ends the search. Later banks are neither reported nor cleared, and
            // a further run is needed to see them.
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
            family.idKey3 = key3;
            McaSetLine(family.idLines[0], message);
            McaSetLine(family.idLines[1], status);
        } else {
            PostErrorWithLines(kCpuFamily, kKeyMcaId, key3, {message, status});
        }
    }
    FreeMessageArea();
    return result;
}

uint32_t McaIdThreadProc(c_MCA_ID_Test* launched) {
    McaFamily& family = launched->State().mca;
    // Emptied first, since the family outlives a run and would otherwise still hold the last run's
    // error.
    family.idKey3 = 0;
    family.idLines[0][0] = family.idLines[1][0] = '\0';
    family.launched = launched;
    const int32_t result = RunTwinOnProcessor<c_MCA_ID_TestX>(family, *launched, IDS_KEY_MCA_ID,
                                                              [](c_MCA_ID_TestX& twin) { return twin.CheckBanks(); });
    if (result == kBodyFailed)
        launched->PostErrorWithLines(kCpuFamily, kKeyMcaId, family.idKey3, {family.idLines[0], family.idLines[1]});
    // Only a pass gives 1; a failure and an abort both give 0.
    return result == kBodyPassed ? 1 : 0;
}
