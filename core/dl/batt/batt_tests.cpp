/*
 * Holds the battery tests and the base they share. Each CreateTestRecord builds the test's
 * controls between Begin and End of a parameter block and registers a record that points to the
 * block. Each Execute reads those controls, does its work through the BIOS or the power status,
 * and hands one result to Finish: 1 passed, 0 failed, -1 aborted. The two tests that command
 * charging give the control back before they finish.
 */
#include "batt_tests.h"

#include <cstdio>

#include "batt_bios.h"
#include "batt_ids.h"
#include "platform/debug.h"
#include "platform/power.h"
#include "zvx_eng.h"

namespace {

// At one poll a second, a cycle phase lasts at least 36 minutes when its goal is not met sooner.
constexpr int kPolls = 2160;
constexpr int32_t kStep = 3;        // percent a discharge-cycle phase must move
constexpr int32_t kTurnAt = 70;     // below it the cycle charges first
constexpr int32_t kEarlyStop = 90;  // a discharge stops polling early only at or below it

// Going past the goal counts as reaching it, in either direction.
bool Reached(bool charging, int32_t charge, int32_t goal) { return charging ? charge >= goal : charge <= goal; }

}  // namespace

// Meant for a charge outside the limits, as anything not below the lower one is treated as a
// discharge. The target lies a fifth of the range inside the limit that was crossed. With limits
// 40 and 80, a charge of 30 is driven up to 48 and one of 95 down to 72.
ChargeGoal ChargeGoalFor(int32_t charge, int32_t lower, int32_t upper, uint32_t runTime) {
    ChargeGoal g;
    g.charging = charge < lower;
    g.target = g.charging ? lower + (upper - lower) / 5 : upper - (upper - lower) / 5;
    const int32_t distance = g.target > charge ? g.target - charge : charge - g.target;
    // Without a run time, five minutes are allowed for each percent: from 30 to 48 that is 18 *
    // 300 = 5400 seconds.
    g.duration = runTime ? runTime : 300u * uint32_t(distance);
    return g;
}

BatteryBaseTest::BatteryBaseTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device) {}

// The record is filled with its defaults first and then given this module's own values, so the
// order matters. It returns true whatever index the engine gave, which leaves the controls to
// decide the result of CreateTestRecord.
bool BatteryBaseTest::RegisterRecord(uint32_t userLevels, int32_t parameterOffset) {
    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kBattCategory;
    record.UserLevelMask = userLevels;
    record.InteractiveTest = 1;
    record.MultiTaskMask = 1;
    record.QuickTest = record.LongTest = 0;
    record.RunRemotely = 0;
    // A negative offset means there is no parameter block, and the field keeps its default.
    if (parameterOffset >= 0) record.TestParameterOffset = static_cast<uint32_t>(parameterOffset);
    SetRecordIndex(AddTestItemEx(sizeof record, record));
    return true;
}

// Reads the low byte of the count register from the BIOS status call, or the life percentage when
// bios is null. The charge is written only on success.
bool BatteryBaseTest::ReadCharge(CBiosAccess* bios, int* charge) {
    if (bios) {
        plat::BiosRegs r;
        if (bios->StatusCall(kSubStatus, static_cast<uint8_t>(GetBatteryDevice()->GetBatteryNumber()), &r)) return false;
        *charge = static_cast<uint8_t>(r.ecx);
        return true;
    }
    plat::PowerStatus s;
    if (!plat::get_system_power_status(&s)) return false;
    *charge = s.battery_life_percent;
    return true;
}

// True when the BIOS call returned 0. The sub-function is one of the kSub values.
bool BatteryBaseTest::Control(CBiosAccess& bios, uint8_t subFunction) {
    plat::BiosRegs r;
    return bios.StatusCall(subFunction, static_cast<uint8_t>(GetBatteryDevice()->GetBatteryNumber()), &r) == 0;
}

// Failure is reported only through the flag, which a good read does not reset; the false returned
// with it does not mean battery power.
bool BatteryBaseTest::OnAc(bool* failed) {
    plat::PowerStatus s;
    if (!plat::get_system_power_status(&s)) {
        *failed = true;
        return false;
    }
    return s.ac_line_status == 1;
}

// Waits for the operator to press OK, so a test goes no further while the box is open.
void BatteryBaseTest::ShowBox(uint32_t textId, uint32_t captionId) {
    char text[2 * kBattTextSize] = {}, caption[kBattTextSize] = {};
    GetLibrary()->LoadModuleString(textId, text, sizeof text);
    GetLibrary()->LoadModuleString(captionId, caption, sizeof caption);
    plat::message_box(0, text, caption, plat::kMbOk);
}

// Needed on aborted runs as well, since it also gives the message area back.
bool BatteryBaseTest::Finish(int32_t result, uint16_t key2, uint16_t code) {
    PostProgress(100, kBattAllLevels);
    ReportResult(result, GetBatteryDevice()->GetErrorFamily(), key2, code);
    FreeMessageArea();
    return true;
}

// --- Battery Discharge Test ------------------------------------------------

bool BatteryDischargeTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    userPrompt_ = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_USER_PROMPT);
    runtime_ = std::make_unique<ZVXSpinButton>(library, IDS_PARAM_RUNTIME);
    bool result = parameters_->Begin(GetTestId());
    result = userPrompt_->Add(IDS_TITLE_USER_PROMPT, 1, 1, 4) && result;
    result = runtime_->Add(IDS_TITLE_RUNTIME, 0, 0, 10000, 0, 0, 10, 4) && result;
    result = parameters_->End() && result;
    // The record is registered even if a control failed; the failure then shows in the returned
    // value.
    return RegisterRecord(0xFFFFFFFFu, parameters_->GetOffset()) && result;
}

// Takes a run time above 0, since the progress divides by it. It rounds down to steps of five
// seconds and makes one more: 7 seconds give two rounds, or ten seconds of waiting.
int32_t BatteryDischargeTest::TimedCheck(uint32_t runTime, bool prompt) {
    bool failed = false;
    // If the power status cannot be read here, the flag is already set and the loop below is
    // skipped, so the test fails at once.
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

// Runs two phases in opposite directions, each three percent from its own starting charge. A
// failed call or an unmet goal in the first phase keeps the second from running.
int32_t BatteryDischargeTest::Cycle(CBiosAccess* bios, bool prompt) {
    bool failed = false;
    if (bios && prompt && !OnAc(&failed)) ShowBox(IDS_MUST_BE_ON_AC, IDS_ATTENTION);
    bool charging = false;
    int32_t ticks = 0, result = 1;
    // Without the BIOS everything rests on the power status, so one that cannot be read fails the
    // test before the operator is asked for anything.
    if (!bios) {
        plat::PowerStatus s;
        failed = !plat::get_system_power_status(&s);
    }
    for (int phase = 0; phase < 2 && !failed; ++phase) {
        int charge = 0;
        // Control is taken anew for each phase, before its charge or discharge command.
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
            // Gives the battery ten seconds to respond before the starting charge is read.
            Sleep(10000);
        } else if (prompt) {
            PromptOkId(charging ? IDS_PLUG_AC : IDS_UNPLUG_AC);
        }
        int start = 0;
        if (failed || !ReadCharge(bios, &start)) {
            failed = true;
            break;
        }
        // Starting at 65 percent, charging aims for 68; if the second phase then starts at 68, it
        // discharges to 65.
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
            // A discharge must also come down to 90 before polling stops early: from 93 the goal
            // is 90 and both are met together, from 95 the goal of 92 alone does not end the loop.
            if (charging ? charge >= goal : charge <= goal && charge <= kEarlyStop) break;
        }
        if (failed) break;
        // The charge is read again after the loop, so running out of polls is not a failure in
        // itself; only the goal counts here.
        if (!ReadCharge(bios, &charge)) failed = true;
        else if (!Reached(charging, charge, goal)) failed = true;
        else {
            if (bios && !Control(*bios, kSubHold)) failed = true;
            charging = !charging;
        }
    }
    // All ways out of the loop lead here, an abort included, so the battery is left on hold with
    // the control given back.
    if (bios) Control(*bios, kSubHold), Control(*bios, kSubControl);
    return result == -1 ? -1 : failed ? 0 : 1;
}

bool BatteryDischargeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint32_t runTime = static_cast<uint32_t>(runtime_ ? runtime_->GetValue() : 0);
    const bool prompt = userPrompt_ && userPrompt_->IsChecked();
    int32_t result;
    // A run time takes precedence; the cycle runs only when it is 0, and the BIOS address then
    // decides how.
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

// --- Set Battery Charge Level ---------------------------------------------

bool ChargeLevelTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    max_ = std::make_unique<ZVXSpinButton>(library, IDS_PARAM_MAX);
    min_ = std::make_unique<ZVXSpinButton>(library, IDS_PARAM_MIN);
    userPrompt_ = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_USER_PROMPT);
    runtime_ = std::make_unique<ZVXSpinButton>(library, IDS_PARAM_RUNTIME);
    bool result = parameters_->Begin(GetTestId());
    // The 80 here and the 40 below match the initial values of upper_ and lower_.
    result = max_->Add(IDS_TITLE_MAX, 0, 0, 100, 80, 80, 10, 12) && result;
    result = min_->Add(IDS_TITLE_MIN, 0, 0, 100, 40, 40, 10, 12) && result;
    result = userPrompt_->Add(IDS_TITLE_USER_PROMPT, 1, 1, 12) && result;
    result = runtime_->Add(IDS_TITLE_RUNTIME, 0, 0, 10000, 0, 0, 10, 12) && result;
    result = parameters_->End() && result;
    return RegisterRecord(kBattFactoryLevels, parameters_->GetOffset()) && result;
}

bool ChargeLevelTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // The limits are kept in members so that UpperLimit and LowerLimit give those of the latest
    // run.
    upper_ = max_ ? max_->GetValue() : upper_;
    lower_ = min_ ? min_->GetValue() : lower_;
    const uint32_t runTime = static_cast<uint32_t>(runtime_ ? runtime_->GetValue() : 0);
    const bool prompt = userPrompt_ && userPrompt_->IsChecked();
    const bool viaBios = GetBatteryDevice()->GetBiosAddress() != 0;
    std::unique_ptr<CBiosAccess> bios;
    // Left null for a battery the BIOS does not reach, which makes the ReadCharge calls below use
    // the power status.
    if (viaBios) bios = std::make_unique<CBiosAccess>();

    bool failed = false;
    int32_t result = 1;
    char label[kBattTextSize] = {};
    if (viaBios && prompt && !OnAc(&failed)) ShowBox(IDS_MUST_BE_ON_AC, IDS_ATTENTION);
    GetLibrary()->LoadModuleString(IDS_CURRENT_CHARGE, label, sizeof label);
    // Both limits belong to the range: with 40 and 80, a charge of exactly 80 needs no work.
    auto within = [&](int c) { return c >= lower_ && c <= upper_; };

    int charge = 0;
    if (!failed && viaBios && !Control(*bios, kSubControl)) failed = true;
    if (!failed && !ReadCharge(bios.get(), &charge)) failed = true;
    // A charge already within the limits passes without any charge or discharge command.
    if (!failed && !within(charge)) {
        const ChargeGoal goal = ChargeGoalFor(charge, lower_, upper_, runTime);
        if (viaBios) {
            if (!Control(*bios, goal.charging ? kSubCharge : kSubDischarge)) failed = true;
        } else if (prompt) {
            PromptOkId(goal.charging ? IDS_PLUG_AC : IDS_UNPLUG_AC);
        }
        int32_t ticks = 0;
        // One poll every ten seconds, so 5400 seconds give 540 polls and the last posts 540 * 1000
        // / 5400 = 100 percent. A duration below ten gives no polls, which also keeps a zero from
        // reaching the division.
        for (uint32_t i = 0; i < goal.duration / 10 && !failed; ++i) {
            Sleep(10000);
            PostProgress(static_cast<int32_t>(++ticks * 1000 / goal.duration), kBattAllLevels);
            if (CheckTerminate()) {
                PostTestAborted();
                result = -1;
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
            // Stops at the target inside the range, not at the limit, to leave some distance from
            // the edge.
            if (Reached(goal.charging, charge, goal.target)) break;
        }
        if (!failed) {
            // The verdict asks for the limits, not the target: a charge driven from 30 toward 48
            // that is at 42 when time runs out still passes.
            if (!ReadCharge(bios.get(), &charge) || !within(charge)) failed = true;
            else if (viaBios && !Control(*bios, kSubHold)) failed = true;
        }
    }
    // Done on failure, on abort and when nothing had to be driven, because control was requested
    // before the charge was known.
    if (viaBios) Control(*bios, kSubHold), Control(*bios, kSubControl);
    // An abort also sets failed, so its -1 has to be kept from turning into a plain failure.
    if (result != -1) result = failed ? 0 : 1;
    return Finish(result, kKeyChargeLevel, result == 1 ? 0 : kKeyChargeLevel);
}

// --- Battery Permanent Failure Flag Check ---------------------------------

bool BatteryFailureCheckTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    // The test has no controls, but its empty block still supplies the offset for the record.
    bool result = parameters_->Begin(GetTestId());
    result = parameters_->End() && result;
    return RegisterRecord(0xFFFFFFFFu, parameters_->GetOffset()) && result;
}

bool BatteryFailureCheckTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    CBiosAccess bios;
    const uint8_t command = kCmdPresence;
    uint8_t reply[2] = {};
    const auto address = static_cast<uint8_t>(GetBatteryDevice()->GetBiosAddress());
    uint16_t code = 0;
    // The reply is examined only after the call returned 0. Its second byte carries the failure
    // bit, as in the record's PermanentFailure.
    if (bios.CallBatteryFunction(0, address, 1, 2, &command, reply) != 0) code = kKeyFailureCheck;
    else if (reply[1] & 0x80) code = kCodePermanentFailure;
    return Finish(code ? 0 : 1, kKeyFailureCheck, code);
}

// --- Set Battery Shipping Mode ---------------------------------------------

bool ShippingModeTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    warningBox_ = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_WARNING_BOX);
    bool result = parameters_->Begin(GetTestId());
    result = warningBox_->Add(IDS_TITLE_WARNING_BOX, 1, 1, 4) && result;
    result = parameters_->End() && result;
    return RegisterRecord(kBattFactoryLevels, parameters_->GetOffset()) && result;
}

bool ShippingModeTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // The operator can only acknowledge the warning; the command follows in any case.
    if (warningBox_ && warningBox_->IsChecked()) ShowBox(IDS_SHIP_MODE_WARNING, IDS_CAUTION);
    // Only a BIOS battery service opens: the host has none, so no host
    // battery is ever shipped.
    CBiosAccess bios;
    const uint8_t command = kCmdShipMode;
    // The result shows that the BIOS took the command; the battery's state is not read back
    // afterwards.
    const bool shipped =
        bios.CallBatteryFunction(0, static_cast<uint8_t>(GetBatteryDevice()->GetBiosAddress()), 1, 0, &command, nullptr) == 0;
    return Finish(shipped ? 1 : 0, kKeyShipMode, shipped ? 0 : kKeyShipMode);
}
