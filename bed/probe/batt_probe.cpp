// The battery module on the machine's own power supplies, for the PC bed's
// power case: the module identifies, and the probe prints what it found.
//
//   vsl_battprobe
//
// Prints "status AC BATTERYFLAG PERCENT" (the power status the module
// reads), "device KEYWORD TITLE" for every battery device and "inventory
// TEXT" for each line of the battery inventory.
#include <cstdio>

#include "batt_device.h"
#include "batt_ids.h"
#include "batt_library.h"
#include "platform/modules.h"
#include "platform/power.h"
#include "probe_session.h"

int main() {
    if (!start_probe_libraries()) return 1;
    plat::PowerStatus status;
    if (plat::get_system_power_status(&status))
        std::printf("status %u %u %u\n", status.ac_line_status, status.battery_flag, status.battery_life_percent);
    auto* library = new BatteryDiagnosticLibrary(kBattModuleName, 1, plat::module_find(kBattModuleName), nullptr, nullptr);
    if (!library->Initialize() || !library->Identify()) std::printf("identify incomplete\n");
    for (int32_t id = 0; id < kDLMaxDevices; ++id)
        if (auto* d = dynamic_cast<BatteryDevice*>(library->GetDevice(id)))
            std::printf("device %s %s\n", d->GetKeyword(), GetMsgEx(d->GetTitleHandle()));
    print_inventory(0);  // the battery category (mask 1)
    ZVXErrorEventList errors;
    end_probe(library, errors);
    return 0;
}
