// The system ROM's services, as handlers the machine runs when a caller
// enters the ROM at their addresses:
//   - the BIOS32 service directory ("$PCI", "$CRU", "$CLM" by EAX);
//   - the PCI BIOS (AH = B1h: installation check, find device, find class,
//     configuration reads and writes, the routing options B10Eh, set IRQ),
//     as "$PCI" (32-bit, flat pointers) and through interrupt 1Ah (16-bit);
//   - the configuration service "$CLM" and interrupt 15h's E8xxh functions
//     (temperature E816h, chassis serial number E819h/E81Ah, SPD E827h,
//     CMOS feature bytes and the asset tag E845h), with their data area at
//     EDI (32-bit) or ES:DI (16-bit);
//   - the server-hardware service "$CRU" (UID and health lights, the QBO
//     security jumper);
//   - interrupt 15h's memory-size functions (E820h, E801h, 88h), interrupt
//     1Ah's clock functions, and the dummy handler every other vector
//     points at, which records an unexpected interrupt at 40:6Bh;
//   - the Plug and Play BIOS functions 00h (number of nodes) and 01h (get a
//     node), answering through far pointers of the descriptor table.
// A failed function sets the carry flag and its code in AH; an unknown one
// answers AH = 86h (PCI BIOS: 81h).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/hardware.h"
#include "sim/description.h"

namespace sim {

class SimMachine;

class RomServices {
public:
    RomServices(SimMachine& m, const Description& d);

    void bios32_directory(plat::BiosRegs& r);
    void pci_bios(plat::BiosRegs& r, bool mode16);
    void config_service(plat::BiosRegs& r, bool mode16);
    void cru(plat::BiosRegs& r);
    void int15(plat::BiosRegs& r);
    void int1a(plat::BiosRegs& r);
    void eisa_bios(plat::BiosRegs& r);
    void unexpected(plat::BiosRegs& r);
    uint16_t pnp(const uint8_t* args, size_t len);

    // What the services hold, for tests.
    const std::string& chassis_serial() const { return chassis_serial_; }
    const std::string& asset_tag() const { return asset_tag_; }
    uint8_t uid_light() const { return uid_light_; }
    uint8_t health_light() const { return health_light_; }
    const std::vector<uint8_t>* spd(uint8_t device) const;
    // An EISA NVRAM variable as it now stands (null when there is none).
    const std::vector<uint8_t>* eisa_variable(const std::string& name) const;

    // PCI BIOS and ROM status codes.
    enum : uint8_t {
        kOk = 0x00, kPciUnsupported = 0x81, kBadVendor = 0x83, kNotFound = 0x86, kBadRegister = 0x87,
        kSetFailed = 0x88, kBufferTooSmall = 0x89, kBadArgument = 0x8A, kNoDevice = 0x8B,
    };
    // Plug and Play results.
    enum : uint16_t { kPnpUnsupported = 0x82, kPnpBadHandle = 0x83, kPnpBadParameter = 0x84 };

private:
    // The data area of an E8xxh call: EDI (32-bit) or ES:DI (16-bit).
    bool data_read(const plat::BiosRegs& r, bool mode16, uint32_t off, void* buf, size_t len);
    bool data_write(const plat::BiosRegs& r, bool mode16, uint32_t off, const void* buf, size_t len);
    bool far_write(uint32_t far, const void* buf, size_t len);
    bool far_read(uint32_t far, void* buf, size_t len);

    SimMachine& m_;
    const Description& d_;
    std::string chassis_serial_;
    std::string asset_tag_;
    uint8_t uid_light_, health_light_, qbo_jumper_;
    std::map<uint8_t, std::vector<uint8_t>> spd_;
    std::map<uint8_t, Description::SpdFault> spd_faults_;
    // Sets the stuck cells of an EEPROM to their values.
    void apply_stuck(uint8_t device);
    std::map<uint16_t, uint8_t> features_;
    std::map<std::string, std::vector<uint8_t>> eisa_variables_;
};

}  // namespace sim
