/*
 * Gives the battery tests their common steps: registering the record, reading the charge,
 * commanding the BIOS charge control, showing a box and ending the run. The BIOS calls name the
 * battery by its running number, taken from the device.
 */
#include "batt_test_base.h"

#include "batt_bios.h"
#include "batt_ids.h"
#include "platform/debug.h"
#include "platform/power.h"
#include "zvx_eng.h"

// A record the engine refused leaves the test without one; its controls
// decide what the record's creation returns.
bool BatteryBaseTest::Register(uint32_t userLevels, int32_t parameterOffset) {
    RegisterRecord({.categoryMask = kBattCategory, .userLevels = userLevels, .interactive = true, .multiTaskMask = 1,
                    .parameterOffset = parameterOffset});
    return true;
}

// A null bios selects the power status. On failure the charge is left untouched, so callers must
// test the result first.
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

bool BatteryBaseTest::Control(CBiosAccess& bios, uint8_t subFunction) {
    plat::BiosRegs r;
    return bios.StatusCall(subFunction, static_cast<uint8_t>(GetBatteryDevice()->GetBatteryNumber()), &r) == 0;
}

// A false result can mean battery power or a failed read, and only the flag tells them apart. The
// flag is set on failure but not cleared on success, so callers start it at false.
bool BatteryBaseTest::OnAc(bool* failed) {
    plat::PowerStatus s;
    if (!plat::get_system_power_status(&s)) {
        *failed = true;
        return false;
    }
    return s.ac_line_status == 1;
}

void BatteryBaseTest::ShowBox(uint32_t textId, uint32_t captionId) {
    char text[2 * kBattTextSize] = {}, caption[kBattTextSize] = {};
    GetLibrary()->LoadModuleString(textId, text, sizeof text);
    GetLibrary()->LoadModuleString(captionId, caption, sizeof caption);
    plat::message_box(0, text, caption, plat::kMbOk);
}

// Always returns true; the test's verdict travels only through ReportResult.
bool BatteryBaseTest::Finish(int32_t result, uint16_t key2, uint16_t code) {
    PostProgress(100, kBattAllLevels);
    ReportResult(result, GetBatteryDevice()->GetErrorFamily(), key2, code);
    FreeMessageArea();
    return true;
}
