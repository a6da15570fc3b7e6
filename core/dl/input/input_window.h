// Window messages, key codes and key-data bits of the input tests' windows.
#pragma once
#include <cstdint>

enum : uint32_t {
    kWmCreate = 0x0001, kWmDestroy = 0x0002, kWmSize = 0x0005, kWmKillFocus = 0x0008, kWmPaint = 0x000F,
    kWmNcMouseMove = 0x00A0, kWmKeyDown = 0x0100, kWmKeyUp = 0x0101, kWmSysKeyDown = 0x0104, kWmSysKeyUp = 0x0105,
    kWmCommand = 0x0111, kWmTimer = 0x0113, kWmMouseMove = 0x0200, kWmLButtonDown = 0x0201, kWmLButtonUp = 0x0202,
    kWmRButtonDown = 0x0204, kWmRButtonUp = 0x0205, kWmMButtonDown = 0x0207, kWmMButtonUp = 0x0208,
    kWmPowerBroadcast = 0x0218,
};

enum : uint32_t {
    kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkCapital = 0x14, kVkEscape = 0x1B,
    kVkSnapshot = 0x2C, kVkF10 = 0x79, kVkNumLock = 0x90, kVkScroll = 0x91,
};

// Key data of a key message: the scan code in bits 16-23, the extended
// flag in bit 24.
constexpr uint32_t KeyScanCode(int32_t lparam) { return (uint32_t(lparam) >> 16) & 0xFF; }
constexpr uint32_t KeyExtended(int32_t lparam) { return (uint32_t(lparam) >> 24) & 1; }
constexpr int32_t KeyData(uint32_t scan, uint32_t extended) {
    return int32_t(1u | (scan & 0xFF) << 16 | (extended & 1) << 24);
}
// The point of a mouse message: x in the low 16 bits, y in the high 16.
constexpr int32_t MouseX(int32_t lparam) { return int16_t(uint32_t(lparam) & 0xFFFF); }
constexpr int32_t MouseY(int32_t lparam) { return int16_t(uint32_t(lparam) >> 16); }
constexpr int32_t MousePoint(int32_t x, int32_t y) { return int32_t(uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF)); }
