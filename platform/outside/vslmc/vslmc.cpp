// Stand-in for the maker's manufacturing-data library "VslMC.DLL": seven
// manufacturing process bytes kept in memory (zeros until set), and PCI ids
// read from the active machine's configuration space. It counts its
// initialisation and detection calls for tests.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/hardware.h"

#define VSLMC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kProcessBytes = 7;
constexpr unsigned kSubsystemOffset = 0x2C;

std::mutex g_mutex;
uint8_t g_bytes[kProcessBytes] = {};
int32_t g_init_calls = 0, g_init_args = 0, g_detect_calls = 0;

uint32_t config_dword(uint8_t bus, uint8_t device, uint8_t function, unsigned offset) {
    uint32_t value = 0;
    if (device > 31 || function > 7 || !plat::hw_pci_read(bus, device, function, offset, 4, &value)) return 0;
    return value == 0xFFFFFFFFu ? 0 : value;
}

}  // namespace

VSLMC_EXPORT int32_t VslMCInit(int32_t first, int32_t second) {
    std::lock_guard lock(g_mutex);
    ++g_init_calls;
    g_init_args = first * 16 + second;
    return 1;
}

#ifndef VSLMC_WITHOUT_DETECT
VSLMC_EXPORT int32_t VslMCDetect() {
    std::lock_guard lock(g_mutex);
    ++g_detect_calls;
    return 1;
}
#endif

VSLMC_EXPORT int32_t VslMCGetMfgProcessBytes(uint8_t* buffer) {
    if (!buffer) return 0;
    std::lock_guard lock(g_mutex);
    std::memcpy(buffer, g_bytes, kProcessBytes);
    return 1;
}

VSLMC_EXPORT int32_t VslMCSetMfgProcessBytes(const uint8_t* buffer) {
    if (!buffer) return 0;
    std::lock_guard lock(g_mutex);
    std::memcpy(g_bytes, buffer, kProcessBytes);
    return 1;
}

VSLMC_EXPORT uint32_t VslMCGetPciDVID(uint8_t bus, uint8_t device, uint8_t function) {
    return config_dword(bus, device, function, 0);
}

VSLMC_EXPORT uint32_t VslMCGetPciSubDVID(uint8_t bus, uint8_t device, uint8_t function) {
    return config_dword(bus, device, function, kSubsystemOffset);
}

// Calls of VslMCInit and VslMCDetect so far, and the last init's arguments
// as first * 16 + second.
VSLMC_EXPORT void VslMCStandinCounts(int32_t* init_calls, int32_t* init_args, int32_t* detect_calls) {
    std::lock_guard lock(g_mutex);
    if (init_calls) *init_calls = g_init_calls;
    if (init_args) *init_args = g_init_args;
    if (detect_calls) *detect_calls = g_detect_calls;
}
