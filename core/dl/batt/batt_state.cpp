/*
 * Picks the inventory's status text for a battery flag, later tests overriding earlier ones.
 */
#include "batt_state.h"

uint32_t BatteryStatusTextId(uint8_t flag) {
    uint32_t id = 0;
    if (flag & 1) id = IDS_HIGH;
    if (flag & 2) id = IDS_LOW;
    if (flag & 4) id = IDS_CRITICAL;
    if (flag & 8) id = IDS_CHARGING;
    if (flag & 128) id = IDS_NO_SYSTEM_BATTERY;
    // 255 has all bits set, so it must be tested last or it would read as no battery.
    if (flag == 255) id = IDS_UNKNOWN_CONDITION;
    return id;
}
