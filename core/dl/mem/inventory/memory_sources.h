// What the memory inventory reads of the machine: SMBIOS structures, the
// maker's system information table, SPD bytes, a few ports and PCI
// registers, a BIOS environment variable and the Windows version. The
// utility library answers in the module (MakeUtilMemorySources); tests give
// byte fixtures.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/smbus.h"

class MemorySources {
public:
    virtual ~MemorySources() = default;

    virtual uint16_t SmbiosVersion() = 0;
    // Structures hand out their whole formatted area (byte 1 is its length)
    // and nothing beyond it but their string set.
    virtual const uint8_t* FirstSmbios(uint8_t type) = 0;
    virtual const uint8_t* NextSmbios(uint8_t type, const uint8_t* structure) = 0;
    // Never null; "" for 0 or a missing string.
    virtual const char* SmbiosString(const uint8_t* structure, uint8_t number) = 0;

    // A record of the table: byte 0 type, byte 1 the length of its data,
    // the data from byte 2. Type 255 asks for the second record of type 129.
    virtual const uint8_t* SitRecord(uint8_t type) = 0;

    // True when count bytes of the module's SPD from offset are in buffer.
    virtual bool ReadSpd(uint8_t* buffer, uint8_t module, uint16_t offset, uint16_t count) = 0;

    virtual uint8_t InportByte(uint16_t port) = 0;
    virtual uint16_t InportWord(uint16_t port) = 0;
    virtual void OutportByte(uint16_t port, uint8_t value) = 0;
    // 0 on success.
    virtual uint8_t PciReadWord(uint16_t busDeviceFunction, uint8_t reg, uint16_t* value) = 0;
    // 0 on success; value holds at least 256 bytes.
    virtual uint32_t GetEvString(const char* name, char* value) = 0;

    virtual bool IsWindowsNt4() = 0;
    virtual bool IsWindowsNt() = 0;
};

// SPD bytes of the memory modules as the kernel shows them: the files its
// EEPROM drivers export (one "eeprom" file per module under <root>/ee1004/*/
// and <root>/eeprom/*/), and the EEPROMs no driver holds read over the SMBus
// (i2c-dev); modules numbered in the order of their bus addresses. Only
// ever read.
class KernelSpdFiles {
public:
    explicit KernelSpdFiles(std::string root = "/sys/bus/i2c/drivers", plat::SmbusPaths smbus = {});
    // The number of modules found when the object was made.
    int ModuleCount() const;
    bool Read(uint8_t* buffer, uint8_t module, uint16_t offset, uint16_t count) const;

private:
    struct Module {
        unsigned long bus, address;
        std::string file;  // empty: read over the SMBus
    };
    std::vector<Module> modules_;
    plat::SmbusPaths smbus_;
};

// The utility library's answers. SPD bytes come from the system ROM's SPD
// service; on the host machine, which has no such service, from the
// kernel's EEPROM files where they exist.
std::unique_ptr<MemorySources> MakeUtilMemorySources();
