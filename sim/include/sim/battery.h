// Batteries over the platform clock: charging on AC, discharging on battery
// or when the BIOS charge control says so, the permanent-failure flag and
// the shipping mode; the machine's power back end with the BIOS battery
// services (interrupt 15h E84Ch and E84Fh).
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/power.h"
#include "sim/power_description.h"

namespace sim {

class SimPower : public plat::PowerBackend {
public:
    explicit SimPower(const PowerDescription& d);

    bool status(plat::PowerStatus* out) override;
    std::vector<plat::BatteryDetails> batteries() override;
    bool has_bios_battery_service() const override { return d_.bios != BatteryBios::none; }
    bool bios_battery_call(plat::BiosRegs& regs, const uint8_t* in, uint8_t* out) override;

    // For tests and the machine's owner.
    void set_ac(bool on);
    double charge(int position);
    void set_charge(int position, double percent);
    bool shipping(int position);
    // The charge-control sub-functions (2-5) in the order they came.
    std::vector<uint8_t> control_log();
    void clear_control_log();

private:
    enum class Mode { automatic, charging, discharging, held };
    struct Battery {
        BatteryDesc d;
        double charge = 0;
        Mode mode = Mode::automatic;
        bool shipping = false;
    };
    void advance();  // callers hold mu_
    Battery* by_address(uint8_t address);
    Battery* by_number(uint8_t number);
    bool charging(const Battery& b) const;
    bool discharging(const Battery& b) const;

    std::mutex mu_;
    PowerDescription d_;
    std::vector<Battery> batteries_;
    uint64_t last_ = 0;
    std::vector<uint8_t> log_;
};

}  // namespace sim
