// What the battery module reads at identification: the power status and the
// eight battery records by BIOS position, and the status line's text of the
// power status.
#pragma once
#include <array>
#include <cstdint>

#include "batt_ids.h"
#include "platform/power.h"

struct BatteryRecord {
    uint8_t state = 255;  // 255 absent; else bit 0 present, bit 1 needs calibration
    uint8_t statusByte = 0;
    uint8_t charge = 0;
    uint16_t values9[3] = {};
    uint16_t values10[3] = {};
    char chemistry[8] = {};  // 4 characters, zero-ended
    uint8_t presence[2] = {};
    uint8_t reply12a[2] = {};
    uint8_t reply12b[2] = {};
    uint8_t number = 0;
    uint8_t address = 0;
    uint32_t designedCapacity = 0;  // mWh

    bool PermanentFailure() const { return (presence[1] & 0x80) != 0; }
};

struct BatteryState {
    plat::PowerStatus power;
    std::array<BatteryRecord, kBattPositions> records{};
};

// The status line's text of the power status's battery flag: the last flag
// that applies wins; 0 for none.
uint32_t BatteryStatusTextId(uint8_t flag);
