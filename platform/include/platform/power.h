// Power: the power status (GetSystemPowerStatus), the batteries' static
// details (what EnergyCtl reads through the battery class driver) and the
// maker's BIOS battery services (interrupt 15h E84Ch and E84Fh).
//
// The active machine decides the back end (Machine::power): the host reads
// the kernel's power supplies (/sys/class/power_supply) and has no BIOS
// battery service, so it never charges, discharges or ships a battery; a
// simulated machine answers from its battery models, BIOS included.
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

class PowerBackend {
public:
    virtual ~PowerBackend() = default;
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
bool get_system_power_status(PowerStatus* out);

// Power status and batteries from a power_supply class folder.
std::unique_ptr<PowerBackend> make_host_power(const std::string& power_supply_dir);

// The chemistry of the kernel's technology text ("Li-ion" -> "LION").
std::string chemistry_of_technology(const std::string& technology);

}  // namespace plat
