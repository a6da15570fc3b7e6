/*
 * Runs the charge/discharge test of one battery. Execute picks one of two ways: a timed check that
 * the machine stays off the adapter, or a cycle of two opposite phases, each moving the charge by
 * three percent. The cycle works through a BIOS access object when it is given one, else from the
 * power status and the operator. Both ways return 1 for passed, 0 for failed and -1 for aborted,
 * which Finish reports.
 */
#include "batt_discharge.h"

#include "batt_bios.h"
#include "batt_ids.h"
#include "platform/power.h"

namespace {

// One-second polls per phase, so a phase waits at least 36 minutes before its charge is judged.
constexpr int kPolls = 2160;
constexpr int32_t kStep = 3;        // percent a discharge-cycle phase must move
constexpr int32_t kTurnAt = 70;     // below it the cycle charges first
constexpr int32_t kEarlyStop = 90;  // a discharge stops polling early only at or below it

}  // namespace

bool BatteryDischargeTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    userPrompt_ = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_USER_PROMPT);
    runtime_ = std::make_unique<ZVXSpinButton>(library, IDS_PARAM_RUNTIME);
    bool result = parameters_->Begin(GetTestId());
    // The call stands before "&& result", so that a control that failed does not keep the later
    // ones from being added.
    result = userPrompt_->Add(IDS_TITLE_USER_PROMPT, 1, 1, 4) && result;
    result = runtime_->Add(IDS_TITLE_RUNTIME, 0, 0, 10000, 0, 0, 10, 4) && result;
    result = parameters_->End() && result;
    return Register(0xFFFFFFFFu, parameters_->GetOffset()) && result;
}

// Polls every five seconds and fails as soon as the adapter is seen or the power status cannot be
// read. The run time must not be 0, because the progress divides by it. With 60 seconds the loop
// makes 13 rounds, the last one posting 12 * 500 / 60 = 100 percent.
int32_t BatteryDischargeTest::TimedCheck(uint32_t runTime, bool prompt) {
    bool failed = false;
    if (prompt && OnAc(&failed)) ShowBox(IDS_MUST_BE_ON_BATTERY, IDS_ATTENTION);
    for (uint32_t i = 0; i <= runTime / 5 && !failed; ++i) {
        Sleep(5000);
        PostProgress(static_cast<int32_t>(i * 500 / runTime), kBattAllLevels);
        if (CheckTerminate()) {
            PostTestAborted();
            return -1;
        }
        if (OnAc(&failed)) failed = true;
    }
    return failed ? 0 : 1;
}

// The first phase chooses the direction from the charge and the second takes the opposite one: at
// 65 percent the battery charges first, at 70 it discharges first.
int32_t BatteryDischargeTest::Cycle(CBiosAccess* bios, bool prompt) {
    bool failed = false;
    if (bios && prompt && !OnAc(&failed)) ShowBox(IDS_MUST_BE_ON_AC, IDS_ATTENTION);
    bool charging = false;
    int32_t ticks = 0, result = 1;
    if (!bios) {
        plat::PowerStatus s;
        failed = !plat::get_system_power_status(&s);
    }
    for (int phase = 0; phase < 2 && !failed; ++phase) {
        int charge = 0;
        if (bios && !Control(*bios, kSubControl)) failed = true;
        if (phase == 0) {
            if (failed || !ReadCharge(bios, &charge)) {
                failed = true;
                break;
            }
            charging = charge < kTurnAt;
        }
        if (bios) {
            if (!Control(*bios, charging ? kSubCharge : kSubDischarge)) failed = true;
            Sleep(10000);
        } else if (prompt) {
            PromptOkId(charging ? IDS_PLUG_AC : IDS_UNPLUG_AC);
        }
        int start = 0;
        if (failed || !ReadCharge(bios, &start)) {
            failed = true;
            break;
        }
        // The goal counts from the charge read after the switch, not from the one that chose the
        // direction.
        const int32_t goal = charging ? start + kStep : start - kStep;
        for (int poll = 0; poll < kPolls; ++poll) {
            Sleep(1000);
            PostProgress(++ticks / 18, kBattAllLevels);
            if (CheckTerminate()) {
                PostTestAborted();
                result = -1;
                failed = true;
                break;
            }
            if (!ReadCharge(bios, &charge)) {
                failed = true;
                break;
            }
            // From 95 percent the goal is 92, yet polling goes on down to 90. If the polls run out
            // at 91, the check after the loop still passes the phase, as it asks for the goal
            // alone.
            if (charging ? charge >= goal : charge <= goal && charge <= kEarlyStop) break;
        }
        if (failed) break;
        if (!ReadCharge(bios, &charge)) failed = true;
        else if (!Reached(charging, charge, goal)) failed = true;
        else {
            if (bios && !Control(*bios, kSubHold)) failed = true;
            charging = !charging;
        }
    }
    // Reached after a pass, a failure or an abort alike, so charging is not left under the test's
    // command. The results are ignored because the verdict is already settled.
    if (bios) Control(*bios, kSubHold), Control(*bios, kSubControl);
    return result == -1 ? -1 : failed ? 0 : 1;
}

bool BatteryDischargeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint32_t runTime = static_cast<uint32_t>(runtime_ ? runtime_->GetValue() : 0);
    const bool prompt = userPrompt_ && userPrompt_->IsChecked();
    int32_t result;
    if (runTime) {
        result = TimedCheck(runTime, prompt);
    } else if (GetBatteryDevice()->GetBiosAddress()) {
        CBiosAccess bios;
        result = Cycle(&bios, prompt);
    } else {
        result = Cycle(nullptr, prompt);
    }
    return Finish(result, kKeyDischarge, result == 1 ? 0 : kKeyDischarge);
}
