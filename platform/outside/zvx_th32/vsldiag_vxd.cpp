// Stand-in for the Windows 9x hardware device "\\.\vsldiag.vxd". Loading
// the file registers the device; unloading it removes the device again, as
// a dynamically loaded virtual device goes when its last handle closes.
//
// It serves the utility library's 9x requests on the active machine. What
// the machine has no source for (temperature, board revision) it answers
// as unknown: 0FFFFh and 0FFh.
#include <cstring>
#include <memory>

#include "platform/devices.h"
#include "platform/hardware.h"

namespace {

// Serves port, memory, CMOS, PCI and BIOS interrupt requests by passing them to the platform's
// hardware layer. device_control selects a handler by code; simple reads copy a request out with
// take and reply through answer, while the PCI search, PCI access and interrupt handlers write
// their whole block back. Request and reply share io.buffer, so the input has to be copied before
// a reply is written. The driver object keeps no state between requests. A static Registration
// ties the device to the life of the module.
constexpr const char* kDosName = "vsldiag.vxd";
constexpr const char* kDeviceName = "\\Device\\vsldiag.vxd";
constexpr uint32_t kVersion = 1;

// device_control tests the port and PCI access codes as ranges, so a new code placed inside one of
// those ranges would be routed there.
enum : uint32_t {
    kGetVersion = 0x220000,
    kReadPortByte = 0x220004,
    kReadPortLong = 0x22000C,
    kWritePortByte = 0x220010,
    kWritePortLong = 0x220018,
    kPeekWord = 0x22001C,
    kPeekByte = 0x220020,
    kPokeWord = 0x220024,
    kPokeByte = 0x220028,
    kReadCmos = 0x22002C,
    kReadNvram = 0x220034,
    kPciPresent = 0x220038,
    kPciUnitSearch = 0x22003C,
    kPciReadByte = 0x220040,
    kPciReadWord = 0x220044,
    kPciReadLong = 0x220048,
    kPciWriteByte = 0x22004C,
    kPciWriteWord = 0x220050,
    kPciWriteLong = 0x220054,
    kPciClassSearch = 0x220058,
    kSystemId = 0x22005C,
    kInt15Clm = 0x220060,
    kInt15Pci = 0x220064,
    kReadFlatCmos = 0x220068,
    kWriteFlatCmos = 0x22006C,
    kWriteCmos = 0x220070,
    kReadFlatNvram = 0x220074,
    kWriteNvram = 0x220078,
    kWriteFlatNvram = 0x22007C,
    kCpuStep = 0x220080,
    kTemperatureStatus = 0x220084,
    kBoardRevision = 0x220088,
    kReadFeatureByte = 0x220094,
    kWriteFeatureByte = 0x220098,
    kPeekLong32 = 0x22009C,
};

// NVRAM is the second CMOS bank.
constexpr unsigned kNvramBase = 0x80;
constexpr uint16_t kEisaIdPort = 0xC82;
constexpr uint16_t kStepSelectPort = 0x820;
constexpr uint16_t kStepLowPort = 0x808;
constexpr uint16_t kStepHighPort = 0x809;
constexpr uint32_t kCmosFeatureFunction = 0xE845;
constexpr uint32_t kCarryFlag = 0x1;
constexpr uint8_t kPciOk = 0x00;
constexpr uint8_t kPciNotFound = 0x86;

#pragma pack(push, 1)
struct PortRequest {
    uint32_t port, width, value;
};
struct RealModeRequest {
    uint16_t segment, offset, value;
};
// Packing matters here: padded, this would be 4 bytes and take would refuse a 3-byte request.
struct CmosRequest {
    uint16_t index;
    uint8_t value;
};
// One layout serves searches and register access. data holds the value read or written, or the
// class code in a class search.
struct PciRequest {
    uint32_t data;
    uint16_t a;  // location, or vendor id
    uint16_t b;  // register, or device id
    uint16_t c;  // status byte, or index
    uint16_t match;
    uint8_t search_status;
    uint8_t reserved[3];
};
// EDI comes before ESI here, unlike the block in vsldiag_device.cpp, so the two structures are not
// interchangeable.
struct Registers {
    uint32_t eax, ebx, ecx, edx, edi, esi;
    uint16_t ds, es;
    uint32_t eflags;
};
#pragma pack(pop)
static_assert(sizeof(PortRequest) == 12 && sizeof(RealModeRequest) == 6 && sizeof(CmosRequest) == 3);
static_assert(sizeof(PciRequest) == 16 && sizeof(Registers) == 32);

class Vxd : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        // Cleared first so that a refused or failed request reports no bytes; handlers with a
        // reply set it again.
        io.information = 0;
        const uint32_t code = io.code;
        // The range also takes in 220008h. The access width comes from the request's width field,
        // not from the code.
        if (code >= kReadPortByte && code <= kReadPortLong) return port_read(io);
        if (code >= kWritePortByte && code <= kWritePortLong) return port_write(io);
        // Byte, word and long codes follow each other: the width doubles.
        if (code >= kPciReadByte && code <= kPciReadLong)
            return pci_access(io, false, 1u << ((code - kPciReadByte) / 4));
        // For 220054h the distance is 8, the shift is 2 and the width is 4 bytes.
        if (code >= kPciWriteByte && code <= kPciWriteLong)
            return pci_access(io, true, 1u << ((code - kPciWriteByte) / 4));
        switch (code) {
        case kGetVersion: return answer(io, kVersion);
        case kPeekWord:
        case kPeekByte: return peek(io, 2);
        case kPeekLong32: return peek(io, 4);
        case kPokeWord: return poke(io, 2);
        case kPokeByte: return poke(io, 1);
        case kReadCmos: return cmos_read_word_arg(io);
        case kReadNvram:
        case kReadFlatNvram: return cmos_read_byte_arg(io, kNvramBase);
        case kReadFlatCmos: return cmos_read_flat(io);
        case kWriteFlatCmos: return cmos_write(io, 0, true);
        case kWriteCmos: return cmos_write(io, 0, false);
        case kWriteNvram:
        case kWriteFlatNvram: return cmos_write(io, kNvramBase, true);
        case kPciPresent: return pci_present(io);
        case kPciUnitSearch: return pci_search(io, false);
        case kPciClassSearch: return pci_search(io, true);
        case kSystemId: return system_id(io);
        case kCpuStep: return cpu_step(io);
        case kTemperatureStatus: return answer<uint16_t>(io, 0xFFFF);
        case kBoardRevision: return answer<uint8_t>(io, 0xFF);
        // The two interrupt codes differ just in the vector: 15h for system services, 1Ah for the
        // PCI BIOS.
        case kInt15Clm: return interrupt_call(io, 0x15);
        case kInt15Pci: return interrupt_call(io, 0x1A);
        case kReadFeatureByte: return feature_byte(io, false);
        case kWriteFeatureByte: return feature_byte(io, true);
        default: return plat::kNtInvalidDeviceRequest;
        }
    }

private:
    template <class T>
    static bool take(const plat::IoControl& io, T* request) {
        // A longer input is accepted and its tail ignored. On false the request is left untouched,
        // so callers have to test the result before reading a field.
        if (io.in_length < sizeof(T)) return false;
        std::memcpy(request, io.buffer, sizeof(T));
        return true;
    }

    template <class T>
    static uint32_t answer(plat::IoControl& io, T value) {
        // The type of value sets the reply length, which is why callers cast: uint16_t sends two
        // bytes, uint8_t one.
        if (io.out_length < sizeof(T)) return plat::kNtInvalidParameter;
        std::memcpy(io.buffer, &value, sizeof(T));
        io.information = sizeof(T);
        return plat::kNtSuccess;
    }

    static uint32_t port_read(plat::IoControl& io) {
        PortRequest r;
        // The range is tested before the cast below, which would turn port 10070h into 0070h.
        if (!take(io, &r) || r.port > 0xFFFF) return plat::kNtInvalidParameter;
        uint32_t value = 0;
        if (!plat::hw_port_read(uint16_t(r.port), r.width, &value)) return plat::kNtAccessViolation;
        return answer(io, value);
    }

    static uint32_t port_write(plat::IoControl& io) {
        PortRequest r;
        if (!take(io, &r) || r.port > 0xFFFF) return plat::kNtInvalidParameter;
        return plat::hw_port_write(uint16_t(r.port), r.width, r.value) ? plat::kNtSuccess : plat::kNtAccessViolation;
    }

    static uint32_t peek(plat::IoControl& io, size_t width) {
        RealModeRequest r;
        if (!take(io, &r)) return plat::kNtInvalidParameter;
        uint32_t value = 0;
        // F000:FFF0 becomes F0000h + FFF0h = FFFF0h. The sum is not wrapped at 1 MB, so FFFF:FFFF
        // gives 10FFEFh.
        if (!plat::hw_mem_read(uint32_t(r.segment) * 16 + r.offset, &value, width)) return plat::kNtAccessViolation;
        return width == 4 ? answer(io, value) : answer(io, uint16_t(value));
    }

    static uint32_t poke(plat::IoControl& io, size_t width) {
        RealModeRequest r;
        if (!take(io, &r)) return plat::kNtInvalidParameter;
        // On a little-endian host a width of 1 writes the low byte of value.
        if (!plat::hw_mem_write(uint32_t(r.segment) * 16 + r.offset, &r.value, width)) return plat::kNtAccessViolation;
        return plat::kNtSuccess;
    }

    static uint32_t cmos_read_word_arg(plat::IoControl& io) {
        uint16_t index = 0;
        if (!take(io, &index)) return plat::kNtInvalidParameter;
        uint8_t value = 0;
        // The mask keeps the access in the first bank, so index 8Eh reads 0Eh.
        if (!plat::hw_cmos_read(index & 0x7F, &value)) return plat::kNtAccessViolation;
        return answer(io, uint16_t(value));
    }

    static uint32_t cmos_read_byte_arg(plat::IoControl& io, unsigned base) {
        uint8_t index = 0;
        if (!take(io, &index)) return plat::kNtInvalidParameter;
        uint8_t value = 0;
        // Masking before adding the base accepts a bank-relative or a flat index: 0Eh and 8Eh both
        // read 8Eh.
        if (!plat::hw_cmos_read(base + (index & 0x7F), &value)) return plat::kNtAccessViolation;
        return answer(io, value);
    }

    static uint32_t cmos_read_flat(plat::IoControl& io) {
        CmosRequest r;
        // A flat index spans both banks, so it is checked instead of masked: 8Eh stays 8Eh and
        // 100h is refused.
        if (!take(io, &r) || r.index > 0xFF) return plat::kNtInvalidParameter;
        uint8_t value = 0;
        if (!plat::hw_cmos_read(r.index, &value)) return plat::kNtAccessViolation;
        return answer(io, value);
    }

    static uint32_t cmos_write(plat::IoControl& io, unsigned base, bool reply) {
        CmosRequest r;
        if (!take(io, &r) || r.index > 0xFF) return plat::kNtInvalidParameter;
        // With the NVRAM base, 12h and 92h both become 92h. With base 0 the index is used whole,
        // so the CMOS write codes can reach the second bank too.
        const unsigned index = base ? base + (r.index & 0x7F) : r.index;
        if (!plat::hw_cmos_write(index, r.value)) return plat::kNtAccessViolation;
        // kWriteCmos is the one write code without a reply; the others answer 1 and need room for
        // that byte.
        return reply ? answer(io, uint8_t(1)) : plat::kNtSuccess;
    }

    static uint32_t pci_present(plat::IoControl& io) {
        for (unsigned bus = 0; bus < 256; ++bus)
            for (unsigned dev = 0; dev < 32; ++dev)
                for (unsigned fn = 0; fn < 8; ++fn) {
                    uint32_t vendor = 0;
                    // An absent function may still read successfully as 0 or FFFFh, so the value
                    // is tested as well. The first real vendor id ends the scan, while an empty
                    // machine costs all 65536 locations.
                    if (plat::hw_pci_read(bus, dev, fn, 0, 2, &vendor) && vendor != 0 && vendor != 0xFFFF)
                        return answer(io, uint8_t(1));
                }
        return answer(io, uint8_t(0));
    }

    static uint32_t pci_search(plat::IoControl& io, bool by_class) {
        PciRequest r;
        if (!take(io, &r) || io.out_length < sizeof r) return plat::kNtInvalidParameter;
        // A class search drops the low byte of data, the programming interface, because the two
        // bytes at 0Ah are subclass and base class: 00030000h is sought as 0300h. An id search
        // builds the dword at offset 0, with the device id in the high half.
        const uint32_t wanted = by_class ? (r.data >> 8) & 0xFFFF : uint32_t(r.b) << 16 | r.a;
        // Not found is assumed until a match changes it. The outer loops test this field because
        // the break below leaves just the function loop.
        r.search_status = kPciNotFound;
        uint32_t seen = 0;
        for (unsigned bus = 0; bus < 256 && r.search_status != kPciOk; ++bus)
            for (unsigned dev = 0; dev < 32 && r.search_status != kPciOk; ++dev)
                for (unsigned fn = 0; fn < 8; ++fn) {
                    uint32_t value = 0;
                    const bool read = by_class ? plat::hw_pci_read(bus, dev, fn, 0x0A, 2, &value)
                                               : plat::hw_pci_read(bus, dev, fn, 0, 4, &value);
                    if (!read || value != wanted) continue;
                    // c counts matches from zero. With c 1, the first match compares 0 and raises
                    // seen to 1, and the second is taken.
                    if (seen++ == r.c) {
                        r.match = uint16_t(bus << 8 | dev << 3 | fn);
                        r.search_status = kPciOk;
                        break;
                    }
                }
        // A search without a match completes with success too; search_status tells the caller the
        // difference.
        std::memcpy(io.buffer, &r, sizeof r);
        io.information = sizeof r;
        return plat::kNtSuccess;
    }

    static uint32_t pci_access(plat::IoControl& io, bool write, unsigned width) {
        PciRequest r;
        if (!take(io, &r) || io.out_length < sizeof r) return plat::kNtInvalidParameter;
        // Location 00FAh is bus 0, device 31, function 2.
        const unsigned bus = r.a >> 8, dev = (r.a >> 3) & 0x1F, fn = r.a & 7;
        const bool done = write ? plat::hw_pci_write(bus, dev, fn, r.b & 0xFF, width, r.data)
                                : plat::hw_pci_read(bus, dev, fn, r.b & 0xFF, width, &r.data);
        // The request succeeds even when the access fails, so the outcome travels in c,
        // overwriting what the caller sent there.
        r.c = done ? kPciOk : 0x87;  // 87h: bad register number
        std::memcpy(io.buffer, &r, sizeof r);
        io.information = sizeof r;
        return plat::kNtSuccess;
    }

    static uint32_t system_id(plat::IoControl& io) {
        uint32_t id = 0;
        if (!plat::hw_port_read(kEisaIdPort, 2, &id)) return plat::kNtAccessViolation;
        // The two bytes are swapped: 1234h from the port is answered as 3412h.
        return answer(io, uint16_t((id & 0xFF) << 8 | (id >> 8 & 0xFF)));
    }

    static uint32_t cpu_step(plat::IoControl& io) {
        uint32_t low = 0, high = 0;
        // The select port is written before the two data ports are read, and the chain stops at
        // the first access that fails.
        if (!plat::hw_port_write(kStepSelectPort, 1, 0) || !plat::hw_port_read(kStepHighPort, 1, &high) ||
            !plat::hw_port_read(kStepLowPort, 1, &low))
            return plat::kNtAccessViolation;
        // High 01h and low 2Ch give 012Ch.
        return answer(io, uint16_t(high << 8 | low));
    }

    // A handler that does not answer leaves the registers as they came, which
    // the caller reads as a function the ROM does not know.
    static uint32_t interrupt_call(plat::IoControl& io, uint8_t interrupt) {
        Registers r;
        if (!take(io, &r) || io.out_length < sizeof r) return plat::kNtInvalidParameter;
        plat::BiosRegs b;
        b.eax = r.eax, b.ebx = r.ebx, b.ecx = r.ecx, b.edx = r.edx, b.edi = r.edi, b.esi = r.esi;
        b.ds = r.ds, b.es = r.es, b.eflags = r.eflags;
        // DS and ES go into the call but are not copied back, so the caller gets back the segments
        // it sent.
        if (plat::hw_call_interrupt(interrupt, b)) {
            r.eax = b.eax, r.ebx = b.ebx, r.ecx = b.ecx, r.edx = b.edx, r.edi = b.edi, r.esi = b.esi;
            r.eflags = b.eflags;
        }
        std::memcpy(io.buffer, &r, sizeof r);
        io.information = sizeof r;
        return plat::kNtSuccess;
    }

    static uint32_t feature_byte(plat::IoControl& io, bool write) {
        // A read copies just the 2-byte index, so the zeroed value puts 0 in BH for the call.
        CmosRequest r{};
        if (io.in_length < (write ? 3u : 2u)) return plat::kNtInvalidParameter;
        std::memcpy(&r, io.buffer, write ? 3 : 2);
        plat::BiosRegs b;
        b.eax = kCmosFeatureFunction;
        b.ecx = r.index;
        // BL bit 0 asks for a write and BH carries the byte: writing 5Ah gives 5A01h, reading
        // gives 0.
        b.ebx = (write ? 1u : 0u) | uint32_t(r.value) << 8;
        // A handler can run and still refuse by setting carry, so both results are tested.
        if (!plat::hw_call_interrupt(0x15, b) || (b.eflags & kCarryFlag)) return plat::kNtUnsuccessful;
        return write ? plat::kNtSuccess : answer(io, uint16_t(b.ebx >> 8 & 0xFF));
    }
};

// Registering takes the bare name and removal the full device path, so kDosName and kDeviceName
// have to be changed together.
struct Registration {
    Registration() { plat::device_register_standin(kDosName, std::make_shared<Vxd>()); }
    ~Registration() { plat::device_delete(kDeviceName); }
};
// Static construction registers the device and static destruction removes it. The names are
// constants, so initialisation order does not affect them.
Registration g_registration;

}  // namespace
