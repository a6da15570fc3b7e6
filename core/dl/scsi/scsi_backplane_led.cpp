/*
 * Shows LED patterns on the hot plug drives and passes only if the operator keys the digit that
 * matches, in two phases. The first picks solid or blinking at random; the second shows one
 * pattern and swaps at random which digit confirms it, so the same key is not right every time.
 * Execute fills prompt_ before each AskKey call, which displays it, and restores the LEDs as soon
 * as the key is in.
 */
#include "scsi_backplane_led.h"

#include <cstdio>

#include "block_random.h"
#include "scsi_array_device.h"
#include "scsi_key_prompt.h"
#include "zvx_eng.h"

using namespace scsimod;

namespace {
constexpr unsigned char kAllSlots = 255;
}  // namespace

bool ScsiBackPlaneLEDTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return RegisterStorageRecord(nullptr, {.interactive = true, .media = false});
}

int32_t ScsiBackPlaneLEDTest::AskKey(plat::Window window, uint32_t last_key) {
    char title[80] = {};
    GetLibrary()->LoadModuleString(kBackplaneLedName, title, sizeof title);
    KeyPrompt prompt;
    prompt.title = title;
    prompt.text = prompt_;
    prompt.first = '0';
    prompt.last = last_key;
    prompt.stop = [this] { return CheckTerminate() != 0; };
    prompt.shown = [this] { PostProgress(50, kEveryLevel); };
    const int32_t key = RunKeyPrompt(prompt, window);
    PostProgress(100, kEveryLevel);
    return key;
}

bool ScsiBackPlaneLEDTest::Execute(plat::Window window, int32_t recordNumber) {
    prompt_[0] = '\0';
    DiagnosticTest::Execute(window, recordNumber);
    // The cast is unchecked, so this test must only be given a device that really is a
    // BackplaneDevice.
    auto* d = static_cast<BackplaneDevice*>(GetStorageDevice());
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kBackplaneLedTestNumber);
    VslSCSI* unit = d->Unit();
    SENSE_AREA sense{};
    // Leaves before the test window is acquired, so there is nothing to release on this path.
    if (!unit || !unit->IsAnyLED(&sense)) {
        ReportResult(0, family, kBackplaneLedTestNumber, kCodeNoHotPlugDrive);
        FreeMessageArea();
        return false;
    }
    AcquireTestWindow();
    int32_t result = 0;
    std::snprintf(prompt_, sizeof prompt_, "%s",
                  "Please key 0, 1 or 2\n\n0 - Hot Plug Hard Drive LEDs OFF\n1 - Hot Plug Hard Drive LEDs ON\n"
                  "2 - Hot Plug Hard Drive LEDs BLINKING");
    blockiter::SeedRandomFromClock();
    const int r = blockiter::Random15() % 2;
    // The code is chosen in advance for the pattern about to be shown. With r = 0 the LEDs should
    // blink and key 2 is right; with r = 1 they should be solid and key 1 is right.
    uint16_t code = r == 0 ? kCodeLedsNotBlinking : kCodeLedsNotSolid;
    if (r == 0) unit->SetLED(kAllSlots, 3, 3, 3, &sense);
    else unit->SetLED(kAllSlots, 7, 7, 7, &sense);
    // A window closed without a key is no answer at all: the phase fails.
    int32_t key = AskKey(window, '2');
    // Restored before the stop request and the key are looked at, so no outcome leaves the pattern
    // on.
    unit->RestoreLED(kAllSlots, &sense);
    if (CheckTerminate()) {
        // Key 0, for LEDs that are off, matches neither case and fails the phase, as does the -1
        // of a closed window. The second phase runs only after a right answer here.
        result = -1;
    } else if ((r == 0 && key == '2') || (r == 1 && key == '1')) {
        blockiter::SeedRandomFromClock();
        const int r2 = blockiter::Random15() % 2;
        std::snprintf(prompt_, sizeof prompt_, "%s",
                      r2 == 0 ? "Please key 0, or 1\n\n0 - Hot Plug Hard Drive LEDs are Green, Green, Amber\n"
                                "1 - Hot Plug Hard Drive LEDs are NOT Green, Green, Amber"
                              : "Please key 0, or 1\n\n1 - Hot Plug Hard Drive LEDs are Green, Green, Amber\n"
                                "0 - Hot Plug Hard Drive LEDs are NOT Green, Green, Amber");
        code = kCodeLedsNotGreenGreenAmber;
        unit->SetLED(kAllSlots, 7, 7, 7, &sense);
        key = AskKey(window, '1');
        unit->RestoreLED(kAllSlots, &sense);
        // In both wordings the expected digit is the one that confirms green, green, amber: '0'
        // when r2 is 0 and '1' when r2 is 1.
        if (CheckTerminate()) result = -1;
        else result = key == '0' + r2 ? 1 : 0;
    }
    ReleaseTestWindow();
    ReportResult(result, family, kBackplaneLedTestNumber, code);
    FreeMessageArea();
    // A failure (0) and a stop (-1) both return false; the report tells them apart.
    return result > 0;
}
