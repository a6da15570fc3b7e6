// Port input before the hardware access driver is wired in: every read fails
// quietly, as a missing driver does, and answers 0.
#include "zvx_util.h"

#include <cstdio>

#include "platform/debug.h"

extern "C" uint8_t Zvx_InportByte(uint16_t port) {
    char line[80];
    snprintf(line, sizeof line, "Zvx_InportByte: no hardware access driver, port 0x%X reads 0\n", port);
    plat::debug_output(line);
    return 0;
}
