#include "batt_roster.h"

#include "batt_charge_level.h"
#include "batt_discharge.h"
#include "batt_failure_check.h"
#include "batt_ids.h"
#include "batt_ship_mode.h"
#include "zvx_util.h"

namespace {

// NT 4.0 has no power status: only the failure flag check, through the BIOS.
bool HasPowerStatus(const DiagnosticDevice&) { return !IsWindowsVersion(ZVX_WIN_NT4); }
bool ReachedByBios(const DiagnosticDevice& d) { return static_cast<const BatteryDevice&>(d).GetBiosAddress() != 0; }
bool ChecksTheFailureFlag(const DiagnosticDevice& d) { return !HasPowerStatus(d) || ReachedByBios(d); }
bool Ships(const DiagnosticDevice& d) { return HasPowerStatus(d) && ReachedByBios(d); }

// The charge control, the failure flag and the shipping mode reach only
// batteries of the BIOS; no battery test is part of a quick or complete run.
const DLTestRow kBattery[] = {
    {IDS_KEY_DISCHARGE, IDS_DISCHARGE_TEST, false, false, MakeTest<BatteryDischargeTest, BatteryDevice>,
     HasPowerStatus},
    {IDS_KEY_CHARGE_LEVEL, IDS_CHARGE_LEVEL_TEST, false, false, MakeTest<ChargeLevelTest, BatteryDevice>,
     HasPowerStatus},
    {IDS_KEY_FAILURE_CHECK, IDS_FAILURE_CHECK_TEST, false, false, MakeTest<BatteryFailureCheckTest, BatteryDevice>,
     ChecksTheFailureFlag},
    {IDS_KEY_SHIP_MODE, IDS_SHIP_MODE_TEST, false, false, MakeTest<ShippingModeTest, BatteryDevice>, Ships},
};

}  // namespace

const DLTestTable kBatteryTests = kBattery;
