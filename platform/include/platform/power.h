// Power: the power status (GetSystemPowerStatus), the batteries' static
// details (what EnergyCtl reads through the battery class driver), the
// maker's BIOS battery services (interrupt 15h E84Ch and E84Fh) and the
// system's power policy (what EnergyCtl reads and changes).
//
// The active machine decides the back end (Machine::power): the host reads
// the kernel's power supplies (/sys/class/power_supply) and has no BIOS
// battery service, so it never charges, discharges or ships a battery; its
// power policy is what Linux has of one (the console's blanking, logind's
// lid-switch action), changed only where Linux can and the user allows
// hardware writes. A simulated machine answers from its battery models,
// BIOS included, and keeps its policy as a model.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace plat {

// GetSystemPowerStatus's record.
struct PowerStatus {
    uint8_t ac_line_status = 255;  // 0 offline, 1 online, 255 unknown
    uint8_t battery_flag = 255;    // 1 high, 2 low, 4 critical, 8 charging, 128 no system battery, 255 unknown
    uint8_t battery_life_percent = 255;
    uint8_t reserved = 0;
    uint32_t battery_life_time = 0xFFFFFFFFu;
    uint32_t battery_full_life_time = 0xFFFFFFFFu;
};

// One battery as its class driver describes it.
struct BatteryDetails {
    std::string name;       // "BAT0"
    std::string chemistry;  // at most 4 characters: "LION", "NiMH", "PbAc", "LiP"
    std::string maker, model, serial;
    uint8_t technology = 1;  // 0 primary, 1 rechargeable
    uint32_t designed_mwh = 0, full_mwh = 0, cycle_count = 0;
};

// The settings of the power policy: the display and disk time-outs in
// seconds (0 never) and the lid-close action on mains and on battery (the
// power-action numbers: 0 none, 2 sleep, 3 hibernate, 4 shut down, 5 restart,
// 6 power off).
enum class PolicySetting { display_timeout, spindown_timeout, lid_close_ac, lid_close_dc };

class PowerBackend {
public:
    virtual ~PowerBackend() = default;
    // One setting of the policy; false with the reason in *why where the
    // system keeps no such setting or it cannot be read. The default is a
    // machine's model, kept in the per-user registry under
    // HKCU\Software\Vastel\EnergyCtl (VideoTimeout, SpindownTimeout,
    // LidCloseAc, LidCloseDc) so that it lasts from one use of the power
    // library to the next; at first a fresh scheme's (display 1200 s, disks
    // 3600 s, lid action 1).
    virtual bool get_policy(PolicySetting setting, uint32_t* value, std::string* why);
    // Changes it; false with the reason where the system cannot carry it
    // out or the user's settings do not allow it. A value the setting holds
    // already is no change.
    virtual bool set_policy(PolicySetting setting, uint32_t value, std::string* why);
    virtual bool status(PowerStatus* out) = 0;
    // The batteries in the machine's order.
    virtual std::vector<BatteryDetails> batteries() = 0;
    // True when the machine's firmware offers the BIOS battery services.
    virtual bool has_bios_battery_service() const { return false; }
    // One interrupt 15h call of the battery services: E84Ch with its input
    // (CL bytes) and output (CH bytes) buffers, E84Fh without. False when the
    // call could not be carried out at all (the driver failed).
    virtual bool bios_battery_call(BiosRegs& /*regs*/, const uint8_t* /*in*/, uint8_t* /*out*/) { return false; }

};

// The active machine's power; null on a machine without power supplies.
PowerBackend* power();
// GetSystemPowerStatus: without power supplies, on AC with no system battery.
// The host's status: no battery among the kernel's supplies means mains (a
// mains supply the kernel lists keeps its online state); batteries without a
// mains supply are on mains while one charges, on battery while one
// discharges, and unknown (255) otherwise.
bool get_system_power_status(PowerStatus* out);

// Where the host's power back end reads and writes.
struct HostPowerPaths {
    std::string power_supply = "/sys/class/power_supply";
    std::string console_blank = "/sys/module/kernel/parameters/consoleblank";  // seconds
    std::string console = "/dev/tty0";  // the virtual console whose escape sets the blanking
    std::string etc = "/etc";           // logind's configuration below it
};
std::unique_ptr<PowerBackend> make_host_power(const HostPowerPaths& paths);
// Power status and batteries from a power_supply class folder (the policy
// at the places above).
std::unique_ptr<PowerBackend> make_host_power(const std::string& power_supply_dir);

// The chemistry of the kernel's technology text ("Li-ion" -> "LION").
std::string chemistry_of_technology(const std::string& technology);

}  // namespace plat
