/*
 * Works the fixture through raw port access: construction resets it, waits 10 ms and starts it,
 * after which ReadStatus can be polled.
 */
#include "scsi_plux872.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/debug.h"
#include "zvx_util.h"

Plux872::Plux872() {
    Reset();
    plat::sleep_ms(10);
    Start();
}

// The data byte, then a strobe pulse on the control register.
void Plux872::Reset() {
    Zvx_OutportByte(kData, 0);
    Zvx_OutportByte(kControl, 1);
    Zvx_OutportByte(kControl, 0);
}

void Plux872::Start() {
    Zvx_OutportByte(kData, 1);
    Zvx_OutportByte(kControl, 1);
    Zvx_OutportByte(kControl, 0);
}

uint32_t Plux872::ReadStatus() {
    const uint64_t first = plat::tick_count64();
    uint8_t value;
    do {
        value = Zvx_InportByte(kStatus);
        plat::sleep_ms(50);
    } while ((value & 0x30) == 0x30 && plat::tick_count64() - first < 1000);
    char line[32];
    std::snprintf(line, sizeof line, "Data= 0x%08X\n", value);
    plat::debug_output(line);
    // Must come before the switch: C8h masked with 30h is 0 and would pass for a signal, and D8h
    // would give 1.
    if (value == 0xC8 || value == 0xD8) return 4;
    switch (value & 0x30) {
    case 0x10: return 1;
    case 0x20: return 2;
    case 0x30: return 3;
    default: return 0;
    }
}
