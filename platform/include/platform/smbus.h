// The host's SMBus adapters as the kernel's i2c-dev interface shows them,
// for what answers at the SPD EEPROM addresses (50h-57h). Only read: the
// byte-data reads move an EEPROM's address pointer, nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct SmbusDevice {
    unsigned bus;      // the N of /dev/i2c-N
    unsigned address;  // 7-bit
};

// Where the kernel's files are; tests point them at folders of their own.
struct SmbusPaths {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
};

// Devices answering at 50h-57h on adapters named "SMBus ..." (not the
// display's DDC buses), in bus and address order. Addresses a kernel driver
// holds are left to that driver's own files.
std::vector<SmbusDevice> smbus_spd_devices(const SmbusPaths& paths = {});
// count bytes from offset; false unless every byte was read.
bool smbus_read(const SmbusDevice& device, uint16_t offset, uint8_t* buffer, size_t count,
                const SmbusPaths& paths = {});

}  // namespace plat
