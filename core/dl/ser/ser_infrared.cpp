/*
 * Decides whether an infrared link exists by looking for shortcut files on disk, without touching
 * the port. Execute repeats the wait in rounds, prompting the operator after each one that times
 * out, and reports the last result. Throughout, 1 means found, 0 timed out and -1 stopped.
 */
#include "ser_infrared.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/paths.h"
#include "ser_ids.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kIrWaitMs = 30000, kIrPollMs = 100;

}  // namespace

bool InfraredTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = AddSpin(retries, IDS_PARAM_RETRIES, IDS_TEST_RETRIES, 1, 5, 1) && result;
    result = parameters_->End() && result;
    Register({.userLevels = kSerAllButEndUser, .parameterOffset = parameters_->GetOffset()});
    return result;
}

// Sets key3 to 4 on a timeout only and otherwise leaves it alone, so the caller must initialise
// it.
int32_t InfraredTest::WaitForIrConnection(uint16_t* key3) {
    char folder[kSerTextSize] = {};
    // An empty setting counts as a missing one; otherwise the search would run from the bare root
    // "\".
    if (!GetSavedZVXItemEx("Serial", "InfraredShortcutFolder", folder, sizeof folder) || !folder[0])
        std::snprintf(folder, sizeof folder, "%s", kSerDefaultShortcutFolder);
    const std::string base = std::string(folder) + "\\";
    const std::string files[] = {base + "Wireless Link.lnk", base + "Send files to another computer.lnk"};
    const uint32_t start = plat::tick_count();
    int32_t result = 0;
    while (result == 0) {
        // Either shortcut is enough, and one that is already there ends the wait before the first
        // sleep.
        for (const std::string& f : files)
            if (result == 0 && std::ifstream(plat::map_path(f))) result = 1;
        if (result) break;
        if (CheckTerminate() || Sleep(kIrPollMs)) result = -1;
        if (plat::tick_count() - start >= kIrWaitMs) break;
    }
    if (result == 0) *key3 = 4;
    return result;
}

bool InfraredTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    uint16_t key3 = 0;
    const int32_t n = retries ? retries->GetValue() : 1;
    int32_t r = 0;
    // Inclusive bound: a retry value of 1 allows two waits, up to about 60 seconds plus the
    // prompt.
    for (int32_t round = 0; round <= n; ++round) {
        r = WaitForIrConnection(&key3);
        if (CheckTerminate()) r = -1;
        if (r == 0) PromptWithKeyword(IDS_VERIFY_IR_RANGE);
        if (r != 0) break;
    }
    ReportResult(r, Family(), kKeyInfraredTest, key3);
    FreeMessageArea();
    return true;
}
