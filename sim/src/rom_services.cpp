/*
 * Answers BIOS calls from the simulated machine: interrupts 15h and 1Ah, the 32-bit service
 * directory, PCI and PnP BIOS, and server configuration calls. Handlers take arguments from the
 * caller's registers, or from an argument block for PnP, and answer there or in simulated memory.
 * The interrupt handlers pass whole function groups on, so the PCI and configuration code serves
 * both 16-bit and 32-bit callers, with a mode flag deciding how a buffer address is found. SPD
 * images, serial, tag, lights and feature bytes are copied at construction, and later calls read
 * and change those copies.
 */
#include "sim/rom_services.h"

#include <algorithm>
#include <cstring>

#include "sim/linear_memory.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

constexpr uint32_t kCarry = 1;

uint8_t ah(const plat::BiosRegs& r) { return static_cast<uint8_t>(r.eax >> 8); }
uint8_t al(const plat::BiosRegs& r) { return static_cast<uint8_t>(r.eax); }
uint8_t bl(const plat::BiosRegs& r) { return static_cast<uint8_t>(r.ebx); }
uint8_t bh(const plat::BiosRegs& r) { return static_cast<uint8_t>(r.ebx >> 8); }
void set_ah(plat::BiosRegs& r, uint8_t v) { r.eax = (r.eax & ~0xFF00u) | uint32_t(v) << 8; }
void set_al(plat::BiosRegs& r, uint8_t v) { r.eax = (r.eax & ~0xFFu) | v; }
void set_bh(plat::BiosRegs& r, uint8_t v) { r.ebx = (r.ebx & ~0xFF00u) | uint32_t(v) << 8; }

// Reports success as AH 0 with carry clear. A handler that returns data in AH cannot end with
// this, because it would wipe the answer.
void ok(plat::BiosRegs& r) {
    set_ah(r, 0);
    r.eflags &= ~kCarry;
}

void fail(plat::BiosRegs& r, uint8_t code) {
    set_ah(r, code);
    r.eflags |= kCarry;
}

uint8_t bcd(unsigned v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

// The first character lands in the lowest byte, so "PCI " becomes 0x20494350. Four bytes are read,
// so the string needs at least three characters plus its terminator.
uint32_t id_of(const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | uint32_t(le16(p + 2)) << 16; }

}  // namespace

// Calls change these copies and leave the description as it was. Stuck bytes go over the SPD
// images here, so even the first read shows them.
RomServices::RomServices(SimMachine& m, const Description& d)
    : m_(m), d_(d), chassis_serial_(d.chassis_serial), asset_tag_(d.asset_tag), uid_light_(d.uid_light),
      health_light_(d.health_light), qbo_jumper_(d.qbo_jumper), spd_(d.spd), spd_faults_(d.spd_faults), features_(d.feature_bytes),
      eisa_variables_(d.arrays.eisa_variables) {
    for (const auto& [device, fault] : spd_faults_) apply_stuck(device);
}

// Needs both an image and a fault entry for the device. Offsets past the end of the image are
// skipped, so a stuck byte cannot lengthen it. The write call runs this again after its copy.
void RomServices::apply_stuck(uint8_t device) {
    auto e = spd_.find(device);
    auto f = spd_faults_.find(device);
    if (e == spd_.end() || f == spd_faults_.end()) return;
    for (const auto& [offset, value] : f->second.stuck)
        if (offset < e->second.size()) e->second[offset] = value;
}

const std::vector<uint8_t>* RomServices::spd(uint8_t device) const {
    auto it = spd_.find(device);
    return it == spd_.end() ? nullptr : &it->second;
}

// A 16-bit caller's buffer is ES:DI: the upper half of EDI is ignored and the GDT turns selector
// and offset into a linear address. A 32-bit caller's buffer is flat EDI, and ES plays no part.
// False means the address did not resolve or the read failed.
bool RomServices::data_read(const plat::BiosRegs& r, bool mode16, uint32_t off, void* buf, size_t len) {
    uint32_t linear = 0;
    if (mode16) {
        if (!m_.gdt().resolve(r.es, (r.edi & 0xFFFF) + off, static_cast<uint32_t>(len), &linear)) return false;
    } else {
        linear = r.edi + off;
    }
    return linear_read(m_.memory(), linear, buf, len);
}

bool RomServices::data_write(const plat::BiosRegs& r, bool mode16, uint32_t off, const void* buf, size_t len) {
    uint32_t linear = 0;
    if (mode16) {
        if (!m_.gdt().resolve(r.es, (r.edi & 0xFFFF) + off, static_cast<uint32_t>(len), &linear)) return false;
    } else {
        linear = r.edi + off;
    }
    return linear_write(m_.memory(), linear, buf, len);
}

// The selector is in the high half of the pointer: 0x00400010 is offset 0x10 in selector 0x40.
// Nothing is written when it does not resolve.
bool RomServices::far_write(uint32_t far, const void* buf, size_t len) {
    uint32_t linear = 0;
    return m_.gdt().resolve(static_cast<uint16_t>(far >> 16), far & 0xFFFF, static_cast<uint32_t>(len), &linear) &&
           linear_write(m_.memory(), linear, buf, len);
}

bool RomServices::far_read(uint32_t far, void* buf, size_t len) {
    uint32_t linear = 0;
    return m_.gdt().resolve(static_cast<uint16_t>(far >> 16), far & 0xFFFF, static_cast<uint32_t>(len), &linear) &&
           linear_read(m_.memory(), linear, buf, len);
}

// Looks a service up by its four-character name. EBX returns the base, ECX the length and EDX the
// entry's offset from the base, so an entry at 0xF1234 gives EDX 0x1234. Status is in AL alone;
// carry is not touched.
void RomServices::bios32_directory(plat::BiosRegs& r) {
    // EAX names the service; EBX must be 0 (the only function).
    for (const auto& [name, entry] : m_.layout().services) {
        if (r.eax != id_of(name.c_str())) continue;
        if (r.ebx != 0) break;
        set_al(r, 0);
        r.ebx = 0xF0000;
        r.ecx = 0x10000;
        r.edx = entry - 0xF0000;
        return;
    }
    set_al(r, r.ebx != 0 ? 0x81 : 0x80);  // unknown function, or service not present
}

// Interrupt 1Ah arrives with mode16 true, the 32-bit entry with it false. The mode matters only to
// B10Eh, the one function here that uses a memory buffer.
void RomServices::pci_bios(plat::BiosRegs& r, bool mode16) {
    PciBus& bus = m_.pci();
    // SI is a zero-based index among the matches, in the order the bus lists its functions. With
    // SI 1 the first match is counted and the second is returned.
    auto find = [&](auto match) {
        unsigned want = r.esi & 0xFFFF, seen = 0;
        for (PciFunction* f : bus.functions()) {
            if (!match(*f)) continue;
            if (seen++ == want) {
                r.ebx = (r.ebx & ~0xFFFFu) | f->location();
                return ok(r);
            }
        }
        fail(r, kNotFound);
    };
    // BL holds the device above three function bits, so 0x1A is device 3, function 2.
    unsigned b = bh(r), dev = bl(r) >> 3, fn = bl(r) & 7, reg = r.edi & 0xFFFF;
    switch (r.eax & 0xFFFF) {
    case 0xB101:
        r.edx = id_of("PCI ");
        set_al(r, 0x01);  // configuration mechanism 1
        r.ebx = (r.ebx & ~0xFFFFu) | 0x0210;
        r.ecx = (r.ecx & ~0xFFu) | bus.last_bus();
        set_ah(r, 0);
        r.eflags &= ~kCarry;
        return;
    case 0xB102: {
        uint16_t vendor = r.edx & 0xFFFF, device = r.ecx & 0xFFFF;
        if (vendor == 0xFFFF) return fail(r, kBadVendor);
        return find([&](PciFunction& f) { return f.read(0, 4) == (uint32_t(device) << 16 | vendor); });
    }
    case 0xB103: {
        uint32_t cls = r.ecx & 0xFFFFFF;
        // The class code fills the upper three bytes of this dword; the shift drops the revision
        // byte, so any revision matches.
        return find([&](PciFunction& f) { return (f.read(8, 4) >> 8) == cls; });
    }
    case 0xB108: case 0xB109: case 0xB10A: case 0xB10B: case 0xB10C: case 0xB10D: {
        unsigned code = r.eax & 0xFF;
        unsigned width = (code == 0x08 || code == 0x0B) ? 1 : (code == 0x09 || code == 0x0C) ? 2 : 4;
        // The register must lie within 256 bytes and be aligned to the width: a word at 0x41 is
        // refused, one at 0x42 is accepted.
        if (reg > 0xFF || reg % width) return fail(r, kBadRegister);
        if (code <= 0x0A) {
            uint32_t v = 0;
            bus.read(b, dev, fn, reg, width, &v);
            // Byte and word reads leave the rest of ECX alone. Width 4 is a separate case because
            // shifting a 32-bit value by 32 is undefined.
            uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
            r.ecx = (r.ecx & ~mask) | v;
        } else {
            bus.write(b, dev, fn, reg, width, r.ecx);
        }
        return ok(r);
    }
    case 0xB10E: {
        // ES:DI (16-bit) or EDI (32-bit): buffer size, then a pointer to
        // the buffer (offset:selector, or a flat address).
        uint8_t head[6];
        if (!data_read(r, mode16, 0, head, sizeof head)) return fail(r, kBadArgument);
        uint16_t size = le16(head);
        uint16_t need = static_cast<uint16_t>(d_.irq_routes.size() * 16);
        uint8_t size_out[2] = {uint8_t(need), uint8_t(need >> 8)};
        // The needed size is written back on this failure too, so the caller can return with a
        // larger buffer.
        if (size < need) {
            data_write(r, mode16, 0, size_out, 2);
            return fail(r, kBufferTooSmall);
        }
        std::vector<uint8_t> table;
        for (const IrqRouteDesc& e : d_.irq_routes) {
            uint8_t row[16] = {e.bus, static_cast<uint8_t>(e.dev << 3)};
            // Each of the four entries takes three bytes: the link value, then the 16-bit mask,
            // low byte first. Index 2 fills bytes 8 to 10. Byte 15 stays zero.
            for (int i = 0; i < 4; ++i) {
                row[2 + 3 * i] = e.link[i];
                row[3 + 3 * i] = uint8_t(e.bitmap[i]);
                row[4 + 3 * i] = uint8_t(e.bitmap[i] >> 8);
            }
            row[14] = e.slot;
            table.insert(table.end(), row, row + 16);
        }
        // A 16-bit caller's pointer is stored offset first, so it is reassembled with the selector
        // on top for far_write. An empty table succeeds without using the pointer.
        bool wrote = table.empty() ||
                     (mode16 ? far_write(uint32_t(le16(head + 4)) << 16 | le16(head + 2), table.data(), table.size())
                             : linear_write(m_.memory(), le32(head + 2), table.data(), table.size()));
        if (!wrote) return fail(r, kBadArgument);
        data_write(r, mode16, 0, size_out, 2);
        r.ebx = (r.ebx & ~0xFFFFu) | d_.irq_exclusive;
        return ok(r);
    }
    case 0xB10F:
        return ok(r);  // routing is fixed by the description; accepted, nothing changes
    default:
        return fail(r, kPciUnsupported);
    }
}

void RomServices::config_service(plat::BiosRegs& r, bool mode16) {
    switch (r.eax & 0xFFFF) {
    case 0xE816: {
        auto it = d_.temperatures.find(static_cast<uint16_t>(r.ebx & 0xFFFF));
        if (it == d_.temperatures.end()) return fail(r, kNoDevice);
        r.ecx = (r.ecx & ~0xFFFFu) | it->second.first;
        r.edx = (r.edx & ~0xFFu) | it->second.second;
        return ok(r);
    }
    case 0xE819: {
        if (chassis_serial_.empty()) return fail(r, kNotFound);
        uint8_t rec[17] = {static_cast<uint8_t>(chassis_serial_.size())};
        std::memcpy(rec + 1, chassis_serial_.data(), std::min<size_t>(chassis_serial_.size(), 16));
        if (!data_write(r, mode16, 0, rec, sizeof rec)) return fail(r, kBadArgument);
        return ok(r);
    }
    case 0xE81A: {
        // The record: length, up to 16 characters, zeros, then at byte 17
        // the sum of bytes 0-16.
        uint8_t rec[18];
        if (!data_read(r, mode16, 0, rec, sizeof rec)) return fail(r, kBadArgument);
        uint8_t sum = 0;
        for (int i = 0; i < 17; ++i) sum = static_cast<uint8_t>(sum + rec[i]);
        // A length of 0 is refused, so a call cannot clear the serial. The sum includes the
        // padding: length 1, 'A' (0x41) and zeros need 0x42 at byte 17.
        if (rec[0] == 0 || rec[0] > 16 || sum != rec[17]) return fail(r, kBadArgument);
        chassis_serial_.assign(reinterpret_cast<const char*>(rec + 1), rec[0]);
        return ok(r);
    }
    case 0xE827: {
        auto it = spd_.find(bl(r));
        uint32_t count = r.ecx, offset = r.edx;
        if (count > 80) return fail(r, kBadArgument);
        if (it == spd_.end()) return fail(r, kNoDevice);
        std::vector<uint8_t>& e = it->second;
        // Subtracting, where an addition could wrap, keeps huge offsets out. In a 256-byte image
        // at offset 250, a count of 6 passes and 7 fails.
        if (offset > e.size() || count > e.size() - offset) return fail(r, kBadArgument);
        if (bh(r) == 0) {
            if (!data_write(r, mode16, 0, e.data() + offset, count)) return fail(r, kBadArgument);
        } else if (bh(r) == 1) {
            std::vector<uint8_t> written(count);
            // The data is fetched before anything changes, so a bad address leaves the image and
            // the fault record as they were.
            if (!data_read(r, mode16, 0, written.data(), count)) return fail(r, kBadArgument);
            auto f = spd_faults_.find(bl(r));
            const bool kept = f == spd_faults_.end() || f->second.keep_writes < 0 || f->second.keep_writes-- > 0;
            if (kept) std::copy(written.begin(), written.end(), e.begin() + offset);
            // Runs after the copy so that stuck bytes win. The call still succeeds; only reading
            // back shows the difference.
            apply_stuck(bl(r));
        } else {
            return fail(r, kBadArgument);
        }
        return ok(r);
    }
    case 0xE845: {
        uint16_t index = static_cast<uint16_t>(r.ecx);
        if (index == 0x25) {  // the asset tag: length byte, then the text and its zero
            uint8_t rec[80] = {};
            if (bl(r) == 1) {
                if (!data_read(r, mode16, 0, rec, sizeof rec)) return fail(r, kBadArgument);
                if (rec[0] > 78) return fail(r, kBadArgument);
                // The text ends at the given length or at the first zero, whichever comes first:
                // length 10 over "AB" and a zero stores two characters.
                asset_tag_.assign(reinterpret_cast<const char*>(rec + 1),
                                  strnlen(reinterpret_cast<const char*>(rec + 1), rec[0]));
                return ok(r);
            }
            rec[0] = static_cast<uint8_t>(asset_tag_.size());
            std::memcpy(rec + 1, asset_tag_.data(), std::min<size_t>(asset_tag_.size(), 78));
            if (!data_write(r, mode16, 0, rec, sizeof rec)) return fail(r, kBadArgument);
            return ok(r);
        }
        auto it = features_.find(index);
        if (it == features_.end()) return fail(r, kBadArgument);
        if (bl(r) == 0) set_bh(r, it->second);
        else if (bl(r) == 1) it->second = bh(r);
        else return fail(r, kBadArgument);
        return ok(r);
    }
    default:
        return fail(r, kNotFound);
    }
}

void RomServices::cru(plat::BiosRegs& r) {
    uint8_t fn = ah(r), sub = al(r);
    // AL 04h returns the state in AH, and any other AL becomes the new state, so a call cannot
    // store 04h. Carry is cleared by hand because ok() would zero the state just placed in AH.
    auto light = [&](uint8_t& state) {
        if (sub == 0x04) {
            set_ah(r, state);
        } else {
            state = sub;
            set_ah(r, 0);
        }
        r.eflags &= ~kCarry;
    };
    switch (fn) {
    case 0x01: return light(uid_light_);
    case 0x06: return light(health_light_);
    case 0x09:
        if (sub == 0x04) set_al(r, qbo_jumper_ ? 1 : 0);  // is the jumper there
        else if (sub == 0x01) set_al(r, qbo_jumper_);
        else return fail(r, kNotFound);
        return ok(r);
    default:
        return fail(r, kNotFound);
    }
}

void RomServices::int15(plat::BiosRegs& r) {
    uint16_t ax = static_cast<uint16_t>(r.eax);
    uint32_t mem = m_.memory().size();
    if ((ax & 0xFF00) == 0xE800 && ax != 0xE801 && ax != 0xE820) return config_service(r, true);
    if ((ax & 0xFF00) == 0xD800) return eisa_bios(r);
    switch (ax) {
    case 0xE820: {
        struct Range {
            uint64_t base, len;
            uint32_t type;
        };
        uint32_t low = uint32_t(d_.base_memory_kb) * 1024;
        // With 639 KB of base memory, low is 0x9FC00 and the reserved range after it is 0x400
        // bytes; with 640 KB that range is still reported, with length 0. Memory must be at least
        // 1 MB, as the last subtraction is unsigned.
        const Range map[] = {{0, low, 1}, {low, 0xA0000 - low, 2}, {0xE0000, 0x20000, 2}, {0x100000, mem - 0x100000u, 1}};
        // EBX is the range to report. A caller starts with 0 and passes back the value it
        // received, until a returned 0 marks the last range.
        uint32_t i = r.ebx;
        if (r.edx != id_of("SMAP") || i >= 4 || (r.ecx & 0xFFFF) < 20) return fail(r, kNotFound);
        uint8_t e[20];
        std::memcpy(e, &map[i].base, 8);
        std::memcpy(e + 8, &map[i].len, 8);
        std::memcpy(e + 16, &map[i].type, 4);
        if (!data_write(r, true, 0, e, sizeof e)) return fail(r, kBadArgument);
        r.eax = id_of("SMAP");
        r.ebx = i + 1 < 4 ? i + 1 : 0;
        r.ecx = 20;
        r.eflags &= ~kCarry;
        return;
    }
    case 0xE801: {
        uint32_t above1 = (mem - 0x100000u) / 1024;
        // Up to 15 MB above the first megabyte is counted in KB, the rest in 64 KB blocks. With 64
        // MB, above1 is 64512, k is 15360 and blocks is 768.
        uint32_t k = std::min<uint32_t>(above1, 15 * 1024);
        uint32_t blocks = above1 > k ? (above1 - k) / 64 : 0;
        r.eax = (r.eax & ~0xFFFFu) | k;
        r.ecx = (r.ecx & ~0xFFFFu) | k;
        r.ebx = (r.ebx & ~0xFFFFu) | blocks;
        r.edx = (r.edx & ~0xFFFFu) | blocks;
        r.eflags &= ~kCarry;
        return;
    }
    default:
        if ((ax & 0xFF00) == 0x8800) {
            // All of AX is the answer, capped at 65535 KB, so ok() would damage it.
            r.eax = (r.eax & ~0xFFFFu) | std::min<uint32_t>((mem - 0x100000u) / 1024, 0xFFFF);
            r.eflags &= ~kCarry;
            return;
        }
        return fail(r, kNotFound);
    }
}

void RomServices::int1a(plat::BiosRegs& r) {
    CmosRtc& rtc = m_.cmos();
    uint8_t a = 0;
    switch (ah(r)) {
    case 0xB1:
        return pci_bios(r, true);
    case 0x00: {
        uint32_t ticks = m_.memory().get32(0x46C);
        r.ecx = (r.ecx & ~0xFFFFu) | (ticks >> 16);
        r.edx = (r.edx & ~0xFFFFu) | (ticks & 0xFFFF);
        set_al(r, m_.memory().byte(0x470));
        r.eflags &= ~kCarry;
        return;
    }
    case 0x02: case 0x04: {
        rtc.read(CmosRtc::kRegA, &a);
        // While the clock is updating, the call fails with carry set and the caller has to ask
        // again.
        if (a & CmosRtc::kUip) {
            r.eflags |= kCarry;
            return;
        }
        plat::LocalTime t = rtc.now();
        if (ah(r) == 0x02) {
            // 14:05:09 gives CX 0x1405 and DX 0x0900.
            r.ecx = (r.ecx & ~0xFFFFu) | uint32_t(bcd(t.hour)) << 8 | bcd(t.minute);
            r.edx = (r.edx & ~0xFFFFu) | uint32_t(bcd(t.second)) << 8;
        } else {
            r.ecx = (r.ecx & ~0xFFFFu) | uint32_t(bcd(t.year / 100)) << 8 | bcd(t.year % 100);
            r.edx = (r.edx & ~0xFFFFu) | uint32_t(bcd(t.month)) << 8 | bcd(t.day);
        }
        r.eflags &= ~kCarry;
        return;
    }
    default:
        r.eflags |= kCarry;
    }
}

void RomServices::unexpected(plat::BiosRegs&) { m_.memory().put8(RomLayout::kUnexpectedInt, 0xFF); }

uint16_t RomServices::pnp(const uint8_t* args, size_t len) {
    // A result set in the description answers every call before the arguments are looked at.
    if (d_.pnp_result) return *d_.pnp_result;
    if (len < 2) return kPnpBadParameter;
    const RomLayout& lay = m_.layout();
    switch (le16(args)) {
    case 0x00: {  // Function, far NumNodes, far NodeSize, BiosSelector
        if (len < 12) return kPnpBadParameter;
        uint8_t n = static_cast<uint8_t>(lay.pnp_node_offsets.size());
        // A node begins with its own size as a word. The largest one tells the caller what buffer
        // will hold any node.
        uint16_t largest = 0;
        for (size_t i = 0; i < lay.pnp_node_offsets.size(); ++i)
            largest = std::max<uint16_t>(largest, le16(lay.pnp_nodes_blob.data() + lay.pnp_node_offsets[i]));
        uint8_t size[2] = {uint8_t(largest), uint8_t(largest >> 8)};
        if (!far_write(le32(args + 2), &n, 1) || !far_write(le32(args + 6), size, 2)) return kPnpBadParameter;
        return 0;
    }
    case 0x01: {  // Function, far Node (in: handle, out: next), far buffer, Control, BiosSelector
        if (len < 14) return kPnpBadParameter;
        uint8_t handle = 0;
        if (!far_read(le32(args + 2), &handle, 1)) return kPnpBadParameter;
        if (handle >= lay.pnp_node_offsets.size()) return kPnpBadHandle;
        const uint8_t* node = lay.pnp_nodes_blob.data() + lay.pnp_node_offsets[handle];
        // The node is copied before the handle advances, so a bad buffer leaves the caller's
        // handle unchanged and the call can be repeated.
        if (!far_write(le32(args + 6), node, le16(node))) return kPnpBadParameter;
        // 0xFF ends the walk: with three nodes, handle 1 leads to 2, and handle 2 to 0xFF.
        uint8_t next = handle + 1u < lay.pnp_node_offsets.size() ? static_cast<uint8_t>(handle + 1) : 0xFF;
        if (!far_write(le32(args + 2), &next, 1)) return kPnpBadParameter;
        return 0;
    }
    default:
        return kPnpUnsupported;
    }
}

}  // namespace sim
