/*
 * Tells the pattern test which eight byte addresses to leave alone.
 */
#include "cpu_nvs_pattern.h"

bool c_NvsRandPattTest::IsSkipped(uint16_t address) const {
    switch (address) {
    case 0x2E: case 0x2F: case 0x6E: case 0x6F: case 0x7F: case 0xDE: case 0xDF: case 0xFF: return true;
    default: return false;
    }
}
