// The description of the machine's power: the AC adapter, the batteries by
// BIOS position and the maker's BIOS battery services.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/printers.h"

namespace sim {

struct BatteryDesc {
    int position = 0;         // 0-7, the BIOS battery position
    double charge = 50;       // percent
    double rate = 1;          // percent per minute, charging and discharging
    std::string chemistry = "LION";
    uint32_t designed_mwh = 48000;
    std::string maker = "Vastel", model = "VB-1", serial = "0001";
    bool failed = false;      // the permanent-failure flag
    bool calibrate = false;   // needs calibration
    bool no_charge = false;   // fault: charging leaves the charge where it is
};

enum class BatteryBios { maker, none, silent };

struct PowerDescription {
    bool ac = true;
    std::vector<BatteryDesc> batteries;
    // maker: E84Ch and E84Fh answer; none: not the maker's BIOS; silent:
    // the BIOS never answers (every call comes back busy).
    BatteryBios bios = BatteryBios::maker;
    // The printer queues and the folder their jobs land in ("" a folder of
    // the machine's own below the temporary folder, removed with it).
    std::vector<PrinterDesc> printers;
    std::string print_jobs;
};

}  // namespace sim
