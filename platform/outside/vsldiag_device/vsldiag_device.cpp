// Stand-in of the PCI BIOS driver "\\.\VsldiagDevice": control code
// 220064h carries a 32-byte register block {EAX, EBX, ECX, EDX, ESI, EDI,
// two segment words, flags}; the answer is the block after the call, with
// the PCI BIOS's status in AH and the carry flag set on failure.
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/devices.h"
#include "platform/hardware.h"

namespace {

// Answers PCI BIOS calls that arrive as a register block, doing the configuration-space work
// through the platform's hardware layer. device_control checks the code and lengths, copies the
// block out of the shared buffer, lets call change it and copies it back. call selects the
// function from AX, uses find for the two searches and ends through finish, except for the
// installation check, which sets its registers itself. A call the PCI BIOS part rejects still
// completes the control request with success, so the caller has to look at AH and carry.
constexpr const char* kDeviceName = "\\Device\\VsldiagDevice";
constexpr const char* kLinkName = "\\DosDevices\\VsldiagDevice";
constexpr uint32_t kBiosCall = 0x220064;
constexpr uint8_t kOk = 0x00, kNotSupported = 0x81, kBadVendor = 0x83, kNotFound = 0x86, kBadRegister = 0x87;

struct Registers {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    uint16_t segment1, segment2;
    uint32_t flags;
};
// The block is copied as raw bytes in both directions, and this check catches a changed size but
// not two swapped fields.
static_assert(sizeof(Registers) == 32);

bool pci_config_read(unsigned bus, unsigned dev, unsigned fn, unsigned offset, unsigned width, uint32_t* v) {
    return plat::hw_pci_read(bus, dev, fn, offset, width, v);
}

// The index-th function that `match` accepts, in bus, device, function order.
template <class Match>
bool find(uint32_t index, Match match, uint16_t* busDevFn) {
    for (unsigned bus = 0; bus < 256; ++bus)
        for (unsigned dev = 0; dev < 32; ++dev) {
            for (unsigned fn = 0; fn < 8; ++fn) {
                uint32_t ids = 0;
                // An absent function fails to read, or reads as vendor FFFFh or as zero. Without
                // function 0 the whole device is skipped, since PCI requires function 0 on a
                // present device; a gap at a later function just moves on to the next.
                if (!pci_config_read(bus, dev, fn, 0, 4, &ids) || (ids & 0xFFFF) == 0xFFFF || ids == 0) {
                    if (fn == 0) break;
                    continue;
                }
                // The short circuit lowers index on matches alone. With index 1 the first match
                // compares 1 with 0 and leaves 0, so the second match is returned.
                if (match(bus, dev, fn, ids) && index-- == 0) {
                    *busDevFn = static_cast<uint16_t>(bus << 8 | dev << 3 | fn);
                    return true;
                }
                uint32_t header = 0;
                // Bit 7 of the header type marks a multifunction device. With it clear, functions
                // 1 to 7 are not probed, because a single-function device may answer there as
                // function 0 again. If the header cannot be read, probing goes on.
                if (fn == 0 && pci_config_read(bus, dev, 0, 0x0E, 1, &header) && !(header & 0x80)) break;
            }
        }
    return false;
}

void finish(Registers& r, uint8_t status) {
    // Only AH is replaced: EAX 0000B102h with status 86h becomes 00008602h.
    r.eax = (r.eax & 0xFFFF00FFu) | uint32_t(status) << 8;
    if (status) r.flags |= 1;
    else r.flags &= ~1u;
}

class VsldiagDevice : public plat::DeviceDriver {
public:
    uint32_t device_control(plat::IoControl& io) override {
        if (io.code != kBiosCall) return plat::kNtInvalidDeviceRequest;
        if (io.in_length < sizeof(Registers) || io.out_length < sizeof(Registers)) return plat::kNtBufferTooSmall;
        Registers r;
        std::memcpy(&r, io.buffer, sizeof r);
        call(r);
        std::memcpy(io.buffer, &r, sizeof r);
        io.information = sizeof r;
        return plat::kNtSuccess;
    }

private:
    static void call(Registers& r) {
        // BX packs the location in the form find writes: 0229h is bus 2, device 5, function 1.
        const unsigned bus = (r.ebx >> 8) & 0xFF, dev = (r.ebx >> 3) & 0x1F, fn = r.ebx & 7;
        const unsigned reg = r.edi & 0xFF;
        uint32_t v = 0;
        switch (r.eax & 0xFFFF) {
        case 0xB101:  // installation check: mechanism 1, version 2.10, the last bus
            // The signature "PCI " in little-endian order: 50h, 43h, 49h, 20h.
            r.edx = 0x20494350u;
            r.ebx = 0x0210;
            r.ecx = 0xFF;
            r.eax = 0x01;
            r.flags &= ~1u;
            return;
        case 0xB102: {
            uint16_t at = 0;
            // An empty slot reads as FFFFh, so it cannot name a vendor and is refused before the
            // search.
            if ((r.edx & 0xFFFF) == 0xFFFF) return finish(r, kBadVendor);
            // This matches the dword at offset 0, vendor id in the low half: DX 8086h and CX 1237h
            // give 12378086h.
            const uint32_t ids = (r.ecx & 0xFFFF) << 16 | (r.edx & 0xFFFF);
            if (!find(r.esi & 0xFFFF, [&](unsigned, unsigned, unsigned, uint32_t found) { return found == ids; }, &at))
                return finish(r, kNotFound);
            r.ebx = at;
            return finish(r, kOk);
        }
        case 0xB103: {
            uint16_t at = 0;
            const uint32_t want = r.ecx & 0xFFFFFF;
            auto match = [&](unsigned b, unsigned d, unsigned f, uint32_t) {
                uint32_t cls = 0;
                // The low byte at offset 8 is the revision; shifting it out leaves the 24-bit
                // class code, so 01060102h compares as 010601h.
                return pci_config_read(b, d, f, 8, 4, &cls) && (cls >> 8) == want;
            };
            if (!find(r.esi & 0xFFFF, match, &at)) return finish(r, kNotFound);
            r.ebx = at;
            return finish(r, kOk);
        }
        case 0xB108:
        case 0xB109:
        case 0xB10A: {
            const unsigned width = (r.eax & 0xFFFF) == 0xB108 ? 1 : (r.eax & 0xFFFF) == 0xB109 ? 2 : 4;
            if (reg % width) return finish(r, kBadRegister);
            if (!pci_config_read(bus, dev, fn, reg, width, &v)) return finish(r, kNotFound);
            // A dword is handled apart because shifting a 32-bit value by 32 is undefined.
            // Narrower reads keep the rest of ECX: 11223344h with the byte 55h becomes 11223355h.
            r.ecx = width == 4 ? v : (r.ecx & ~((1u << (8 * width)) - 1)) | v;
            return finish(r, kOk);
        }
        case 0xB10B:
        case 0xB10C:
        case 0xB10D: {
            const unsigned width = (r.eax & 0xFFFF) == 0xB10B ? 1 : (r.eax & 0xFFFF) == 0xB10C ? 2 : 4;
            if (reg % width) return finish(r, kBadRegister);
            const uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
            return finish(r, plat::hw_pci_write(bus, dev, fn, reg, width, r.ecx & mask) ? kOk : kNotFound);
        }
        default:  // the routing table and anything else: not offered
            return finish(r, kNotSupported);
        }
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t VslDriverEntry(void) {
    uint32_t status = plat::device_create(kDeviceName, std::make_shared<VsldiagDevice>());
    if (status != plat::kNtSuccess) return status;
    status = plat::symlink_create(kLinkName, kDeviceName);
    // The device is taken back when its link cannot be made, so a failed load does not leave it
    // behind.
    if (status != plat::kNtSuccess) plat::device_delete(kDeviceName);
    return status;
}

extern "C" __attribute__((visibility("default"))) void VslDriverUnload(void) {
    plat::symlink_delete(kLinkName);
    plat::device_delete(kDeviceName);
}
