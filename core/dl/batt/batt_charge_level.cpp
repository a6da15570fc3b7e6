/*
 * Brings the battery's charge into the range between two set limits and fails if it can't. Execute
 * reads the charge, lets ChargeGoalFor pick direction, target and time limit, then polls every ten
 * seconds. Where the battery has a BIOS address, the firmware switches charging and discharging;
 * otherwise the operator may be asked to plug or unplug the adapter.
 */
#include "batt_charge_level.h"

#include <cstdio>

#include "batt_bios.h"
#include "batt_ids.h"

// Expects a charge outside the limits. The target lies a fifth of the range inside the nearer
// limit, and the time is 300 seconds per percent unless runTime is given. With limits 40 and 80, a
// charge of 20 gives target 48 and 8400 seconds; a charge of 90 gives target 72 and 5400.
ChargeGoal ChargeGoalFor(int32_t charge, int32_t lower, int32_t upper, uint32_t runTime) {
    ChargeGoal g;
    g.charging = charge < lower;
    g.target = g.charging ? lower + (upper - lower) / 5 : upper - (upper - lower) / 5;
    const int32_t distance = g.target > charge ? g.target - charge : charge - g.target;
    g.duration = runTime ? runTime : 300u * uint32_t(distance);
    return g;
}

bool ChargeLevelTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    max_ = std::make_unique<ZVXSpinButton>(library, IDS_PARAM_MAX);
    min_ = std::make_unique<ZVXSpinButton>(library, IDS_PARAM_MIN);
    userPrompt_ = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_USER_PROMPT);
    runtime_ = std::make_unique<ZVXSpinButton>(library, IDS_PARAM_RUNTIME);
    bool result = parameters_->Begin(GetTestId());
    // The call stands left of &&, so each control is added even after an earlier one failed.
    result = max_->Add(IDS_TITLE_MAX, 0, 0, 100, 80, 80, 10, 12) && result;
    result = min_->Add(IDS_TITLE_MIN, 0, 0, 100, 40, 40, 10, 12) && result;
    result = userPrompt_->Add(IDS_TITLE_USER_PROMPT, 1, 1, 12) && result;
    result = runtime_->Add(IDS_TITLE_RUNTIME, 0, 0, 10000, 0, 0, 10, 12) && result;
    result = parameters_->End() && result;
    return Register(kBattFactoryLevels, parameters_->GetOffset()) && result;
}

bool ChargeLevelTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    upper_ = max_ ? max_->GetValue() : upper_;
    lower_ = min_ ? min_->GetValue() : lower_;
    const uint32_t runTime = static_cast<uint32_t>(runtime_ ? runtime_->GetValue() : 0);
    const bool prompt = userPrompt_ && userPrompt_->IsChecked();
    const bool viaBios = GetBatteryDevice()->GetBiosAddress() != 0;
    std::unique_ptr<CBiosAccess> bios;
    // Stays null without a BIOS address, and ReadCharge is then handed the null pointer.
    if (viaBios) bios = std::make_unique<CBiosAccess>();

    bool failed = false;
    int32_t result = 1;
    char label[kBattTextSize] = {};
    if (viaBios && prompt && !OnAc(&failed)) ShowBox(IDS_MUST_BE_ON_AC, IDS_ATTENTION);
    GetLibrary()->LoadModuleString(IDS_CURRENT_CHARGE, label, sizeof label);
    auto within = [&](int c) { return c >= lower_ && c <= upper_; };

    int charge = 0;
    if (!failed && viaBios && !Control(*bios, kSubControl)) failed = true;
    if (!failed && !ReadCharge(bios.get(), &charge)) failed = true;
    // A charge already within the limits passes without any charging.
    if (!failed && !within(charge)) {
        const ChargeGoal goal = ChargeGoalFor(charge, lower_, upper_, runTime);
        if (viaBios) {
            if (!Control(*bios, goal.charging ? kSubCharge : kSubDischarge)) failed = true;
        } else if (prompt) {
            PromptOkId(goal.charging ? IDS_PLUG_AC : IDS_UNPLUG_AC);
        }
        int32_t ticks = 0;
        // One pass per ten seconds: 8400 seconds make 840 passes, and the last posts 840 * 1000 /
        // 8400 = 100 percent. A run time below 10 makes no pass, which also keeps a zero out of
        // that division.
        for (uint32_t i = 0; i < goal.duration / 10 && !failed; ++i) {
            Sleep(10000);
            PostProgress(static_cast<int32_t>(++ticks * 1000 / goal.duration), kBattAllLevels);
            if (CheckTerminate()) {
                PostTestAborted();
                result = -1;
                // Skips the final check; result keeps its -1 below.
                failed = true;
                break;
            }
            if (!ReadCharge(bios.get(), &charge)) {
                failed = true;
                break;
            }
            char text[2 * kBattTextSize];
            std::snprintf(text, sizeof text, "%s: %d", label, charge);
            PostStatusTty(text, kBattAllLevels);
            if (Reached(goal.charging, charge, goal.target)) break;
        }
        if (!failed) {
            // Running out of time is no failure in itself: a charge of 45 passes with limits 40
            // and 80 even if the target was 48.
            if (!ReadCharge(bios.get(), &charge) || !within(charge)) failed = true;
            else if (viaBios && !Control(*bios, kSubHold)) failed = true;
        }
    }
    // Sent after failures and stops too, so that a charge or discharge started above isn't left as
    // the last command.
    if (viaBios) Control(*bios, kSubHold), Control(*bios, kSubControl);
    if (result != -1) result = failed ? 0 : 1;
    return Finish(result, kKeyChargeLevel, result == 1 ? 0 : kKeyChargeLevel);
}
