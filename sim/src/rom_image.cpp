/*
 * Lays out the firmware's part of the first MiB in simulated memory: interrupt vectors, BIOS data
 * area, entry stubs and the tables a description asks for. build_rom() composes most pieces as
 * byte vectors and hands them to one placing step, which checks bounds and overlaps before
 * writing. The first problem found stops further placing and becomes the error text. Addresses,
 * lengths and Plug and Play nodes that the rest of the machine needs are gathered in a RomLayout,
 * which the caller receives only on success.
 */
#include "sim/rom_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// A stretch of memory already taken, from start up to but not including start + len; what is the
// name used in overlap messages.
struct Region {
    uint32_t start, len;
    std::string what;
};

// Five digits at least, so 500h prints as "00500h".
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%05Xh", v);
    return b;
}

// Stores the low byte first. The vector must already reach at + 2, since nothing is grown here.
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    put16(v, at, uint16_t(x));
    put16(v, at + 2, uint16_t(x >> 16));
}

}  // namespace

// Returns the byte that brings the sum of the range to 0 modulo 256: a sum of 30h gives D0h, and a
// sum of 0 gives 0. The checksum field must hold zero while this runs if it lies inside the range.
uint8_t checksum_for(const uint8_t* bytes, size_t len) {
    uint8_t sum = 0;
    for (size_t i = 0; i < len; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(0x100 - sum);
}

// Serialises the described structures, then the optional end marker, then the raw tail. Count and
// largest size include the end marker but not the tail, which shows only in the size of the
// returned bytes.
std::vector<uint8_t> smbios_table_bytes(const Description& d, uint16_t* count, uint16_t* max_size) {
    std::vector<uint8_t> out;
    uint16_t n = 0, largest = 0;
    auto add = [&](uint8_t type, uint16_t handle, std::vector<uint8_t> formatted, std::optional<unsigned> length,
                   const std::vector<std::string>& strings) {
        size_t start = out.size();
        // Without a forced length, the length is the four header bytes plus the formatted area. A
        // forced one pads the area with zeros or cuts it: 8 leaves four formatted bytes. Below 4
        // the area is dropped, yet the four header bytes are still written with the forced length
        // in them.
        unsigned len = length ? *length : static_cast<unsigned>(4 + formatted.size());
        if (len >= 4) formatted.resize(len - 4, 0);
        else formatted.clear();
        out.push_back(type);
        out.push_back(static_cast<uint8_t>(len));
        out.push_back(uint8_t(handle));
        out.push_back(uint8_t(handle >> 8));
        out.insert(out.end(), formatted.begin(), formatted.end());
        for (const std::string& s : strings) {
            out.insert(out.end(), s.begin(), s.end());
            out.push_back(0);
        }
        // A structure ends in two zero bytes. With strings, the last one's terminator is the first
        // of them; without strings, both must be added.
        if (strings.empty()) out.push_back(0);
        out.push_back(0);
        ++n;
        largest = std::max<uint16_t>(largest, static_cast<uint16_t>(std::min<size_t>(out.size() - start, 0xFFFF)));
    };
    uint16_t next_handle = 0;
    for (const SmbiosStructureDesc& s : d.structures) {
        // A given handle also restarts the numbering: after an explicit 10h, the next structure
        // without one gets 11h.
        uint16_t h = s.handle ? *s.handle : next_handle;
        next_handle = static_cast<uint16_t>(h + 1);
        add(s.type, h, s.formatted, s.length, s.strings);
    }
    if (d.smbios_end_marker) add(127, next_handle, {}, std::nullopt, {});
    out.insert(out.end(), d.smbios_tail.begin(), d.smbios_tail.end());
    *count = n;
    *max_size = largest;
    return out;
}

// Builds the 31-byte entry point. A described length or count replaces the real one before the
// checksums are made, so they still add up with the false value in place.
std::vector<uint8_t> smbios_entry_point(const Description& d, uint32_t table_address, uint16_t table_length,
                                        uint16_t count, uint16_t max_size) {
    std::vector<uint8_t> ep(0x1F, 0);
    std::memcpy(ep.data(), "_SM_", 4);
    ep[5] = 0x1F;
    ep[6] = d.smbios_major;
    ep[7] = d.smbios_minor;
    put16(ep, 8, max_size);
    std::memcpy(ep.data() + 0x10, "_DMI_", 5);
    put16(ep, 0x16, d.smbios_length ? *d.smbios_length : table_length);
    put32(ep, 0x18, table_address);
    put16(ep, 0x1C, d.smbios_count ? *d.smbios_count : count);
    // Major and minor packed into one byte, 2.3 giving 23h. A minor of 10 or more does not fit a
    // decimal digit, and the field is then 0.
    ep[0x1E] = static_cast<uint8_t>(d.smbios_minor < 10 ? (d.smbios_major << 4 | d.smbios_minor) : 0);
    // The inner checksum covers 10h-1Eh and must be set first, because the outer one sums all 31
    // bytes, this one among them.
    ep[0x15] = checksum_for(ep.data() + 0x10, 0x0F);
    ep[4] = checksum_for(ep.data(), 0x1F);
    // Raising the finished byte by one leaves the outer sum at 1, while the inner checksum still
    // holds.
    if (d.smbios_bad_checksum) ++ep[4];
    return ep;
}

// On failure *layout is untouched, but memory may already hold the pieces written before the
// problem came up.
bool build_rom(const Description& d, PhysMemory& mem, RomLayout* layout, std::string* error) {
    std::vector<Region> regions;
    std::string problem;
    auto place = [&](uint32_t at, const std::vector<uint8_t>& bytes, const std::string& what) {
        // Once a problem is recorded, later calls do nothing, so the message names the first
        // conflict and not its consequences.
        if (!problem.empty()) return;
        if (!mem.contains(at, bytes.size())) {
            problem = what + " at " + hex(at) + " does not fit in the machine's memory";
            return;
        }
        for (const Region& r : regions) {
            // Two half-open ranges overlap when each starts before the other ends, so pieces that
            // merely touch are accepted.
            if (at < r.start + r.len && r.start < at + bytes.size()) {
                problem = what + " at " + hex(at) + " overlaps " + r.what + " at " + hex(r.start);
                return;
            }
        }
        regions.push_back({at, static_cast<uint32_t>(bytes.size()), what});
        mem.write(at, bytes.data(), bytes.size());
    };
    RomLayout lay;

    // Interrupt vectors: every one at the dummy handler but those the ROM serves.
    for (unsigned v = 0; v < 256; ++v) {
        uint32_t target = v == 0x15 ? RomLayout::kInt15 : v == 0x1A ? RomLayout::kInt1A : RomLayout::kDummyInt;
        // Offset first, then segment F000h, which is why the handlers must lie in F0000h-FFFFFh.
        // The vector for 15h is at 54h.
        mem.put16(v * 4, static_cast<uint16_t>(target - 0xF0000));
        mem.put16(v * 4 + 2, 0xF000);
    }
    // BIOS data area.
    for (size_t i = 0; i < d.bda_com.size(); ++i) mem.put16(static_cast<uint32_t>(0x400 + 2 * i), d.bda_com[i]);
    for (size_t i = 0; i < d.bda_lpt.size(); ++i) mem.put16(static_cast<uint32_t>(0x408 + 2 * i), d.bda_lpt[i]);
    // One KiB is 64 paragraphs: 639 KiB gives segment 9FC0h, just past base memory.
    mem.put16(0x40E, static_cast<uint16_t>(d.base_memory_kb * 64));  // extended BIOS data area segment
    // The number of serial ports goes in from bit 9 and of parallel ports from bit 14. Two serial
    // and one parallel port give 4421h.
    mem.put16(0x410, static_cast<uint16_t>(0x0021 | (d.bda_com.size() << 9) | (d.bda_lpt.size() << 14)));
    mem.put16(0x413, d.base_memory_kb);
    mem.put8(RomLayout::kUnexpectedInt, 0);
    // These bytes were written directly, so the range is entered by hand, before the first place()
    // call, to keep tables out of it.
    regions.push_back({0, 0x500, "the vectors and BIOS data area"});

    // Entry stubs: a far return (CBh) for 32-bit and Plug and Play entries,
    // an interrupt return (CFh) for interrupt handlers.
    auto stub = [&](uint32_t at, uint8_t op, const std::string& what) { place(at, {op}, what); };
    stub(RomLayout::kDummyInt, 0xCF, "the unexpected-interrupt handler");
    stub(RomLayout::kInt15, 0xCF, "the interrupt 15h handler");
    stub(RomLayout::kInt1A, 0xCF, "the interrupt 1Ah handler");

    // Reset vector, ROM date and model byte; the EISA signature.
    place(0xFFFF0, {0xEA, 0x5B, 0xE0, 0x00, 0xF0, '0', '1', '/', '1', '5', '/', '0', '4', 0x00, 0xFC, 0x00},
          "the reset vector");
    if (!d.eisa_signature.empty())
        place(0xFFFD9, std::vector<uint8_t>(d.eisa_signature.begin(), d.eisa_signature.end()), "the EISA signature");

    // SMBIOS.
    if (d.smbios) {
        uint16_t count = 0, max_size = 0;
        std::vector<uint8_t> table = smbios_table_bytes(d, &count, &max_size);
        // Setting the problem here turns the next two place() calls into no-ops, so a length cut
        // to 16 bits never reaches memory.
        if (table.size() > 0xFFFF) problem = "the SMBIOS structure table is larger than 65535 bytes";
        place(d.smbios_table, table, "the SMBIOS structure table");
        place(d.smbios_entry,
              smbios_entry_point(d, d.smbios_table, static_cast<uint16_t>(table.size()), count, max_size),
              "the SMBIOS entry point");
        lay.smbios_table = d.smbios_table;
        // The layout gets the table's real length and count, even where the description makes the
        // entry point state others.
        lay.smbios_length = static_cast<uint32_t>(table.size());
        lay.smbios_count = count;
    }

    // "!SIT": a 16-bit pointer at F000:8026 to the signature, then the chain.
    if (d.sit) {
        // After the signature come entries of type, data length and data: type 5 with bytes 1 and
        // 2 is 05 02 01 02. A zero type and zero length close the chain.
        std::vector<uint8_t> sit = {'!', 'S', 'I', 'T'};
        for (const auto& [type, data] : d.sit_entries) {
            sit.push_back(type);
            sit.push_back(static_cast<uint8_t>(data.size()));
            sit.insert(sit.end(), data.begin(), data.end());
        }
        sit.push_back(0);
        sit.push_back(0);
        // The pointer is an offset in segment F000h: a table at F9000h is stored as 00 90.
        uint16_t ptr = static_cast<uint16_t>(*d.sit - 0xF0000);
        place(0xF8026, {uint8_t(ptr), uint8_t(ptr >> 8)}, "the \"!SIT\" pointer");
        place(*d.sit, sit, "the \"!SIT\" table");
    }

    // BIOS32 directory header, its entry and the services' entries.
    if (d.bios32) {
        // The entry stub sits directly after the 16-byte header.
        lay.bios32_entry = *d.bios32 + 0x10;
        std::vector<uint8_t> h(16, 0);
        std::memcpy(h.data(), "_32_", 4);
        put32(h, 4, lay.bios32_entry);
        h[8] = 0;     // revision
        h[9] = 1;     // length in paragraphs
        h[10] = checksum_for(h.data(), 16);
        if (d.bios32_bad_checksum) ++h[10];
        place(*d.bios32, h, "the BIOS32 header");
        stub(lay.bios32_entry, 0xCB, "the BIOS32 directory entry");
        uint32_t entry = 0xFE100;
        for (const std::string& s : {std::string("$PCI"), std::string("$CRU"), std::string("$CLM")}) {
            if (std::find(d.bios32_services.begin(), d.bios32_services.end(), s) != d.bios32_services.end()) {
                lay.services[s] = entry;
                stub(entry, 0xCB, "the " + s + " entry");
            }
            // The step is taken for services not listed too, so a service keeps its address
            // whatever the others do: $PCI FE100h, $CRU FE200h, $CLM FE300h.
            entry += 0x100;
        }
    }

    // Plug and Play installation header.
    if (d.pnp) {
        lay.pnp_entry = d.pnp_code_base + d.pnp_entry;
        std::vector<uint8_t> h(0x21, 0);
        std::memcpy(h.data(), "$PnP", 4);
        h[4] = 0x10;  // version 1.0
        h[5] = 0x21;
        put16(h, 6, 0);                                     // control field
        put32(h, 9, 0);                                     // event flag address: not supported
        put16(h, 13, static_cast<uint16_t>(d.pnp_entry + 0x10));  // real-mode entry (unused here)
        put16(h, 15, 0xF000);
        put16(h, 17, d.pnp_entry);
        put32(h, 19, d.pnp_code_base);
        put32(h, 23, 0);                                    // OEM device id
        // The real-mode field wants a segment, the 32-bit one below it a full linear base; F0000h
        // becomes F000h.
        put16(h, 27, static_cast<uint16_t>(d.pnp_data_base >> 4));
        put32(h, 29, d.pnp_data_base);
        // Summed last, when the other fields are final and byte 8 is still zero.
        h[8] = checksum_for(h.data(), 0x21);
        if (d.pnp_bad_checksum) ++h[8];
        place(*d.pnp, h, "the Plug and Play header");
        stub(lay.pnp_entry, 0xCB, "the Plug and Play entry");
        uint8_t handle = 0;
        for (const PnpNodeDesc& n : d.pnp_nodes) {
            std::vector<uint8_t> node(12, 0);
            node[2] = handle++;
            put32(node, 3, n.id);
            node[7] = n.type[0];
            node[8] = n.type[1];
            node[9] = n.type[2];
            put16(node, 10, 0x0180);  // cannot be disabled or configured: a static system device
            node.insert(node.end(), n.resources.begin(), n.resources.end());
            for (int i = 0; i < 3; ++i) {  // allocated, possible and compatible lists, each with its end tag
                node.push_back(0x79);
                node.push_back(0x00);
            }
            // The size includes the resources and the three end tags, so it can be filled in only
            // now. A node without resources is 12 + 6 = 18 bytes.
            put16(node, 0, static_cast<uint16_t>(node.size()));
            // Taken before the append, so the offset marks where this node starts in the blob.
            lay.pnp_node_offsets.push_back(static_cast<uint32_t>(lay.pnp_nodes_blob.size()));
            lay.pnp_nodes_blob.insert(lay.pnp_nodes_blob.end(), node.begin(), node.end());
        }
    }

    // "$PIR" interrupt routing table.
    if (d.pir_table) {
        std::vector<uint8_t> t(32, 0);
        std::memcpy(t.data(), "$PIR", 4);
        put16(t, 4, 0x0100);
        put16(t, 8, 0x0008);  // router at 00:01.0
        put16(t, 10, d.irq_exclusive);
        for (const IrqRouteDesc& r : d.irq_routes) {
            std::vector<uint8_t> e(16, 0);
            e[0] = r.bus;
            // The device number sits in the upper five bits, so device 1 is stored as 08h.
            e[1] = static_cast<uint8_t>(r.dev << 3);
            for (int i = 0; i < 4; ++i) {
                // Each pin takes three bytes, a link and then a 16-bit bitmap; the links fall at
                // 2, 5, 8 and 11.
                e[2 + 3 * i] = r.link[i];
                put16(e, 3 + 3 * i, r.bitmap[i]);
            }
            e[14] = r.slot;
            t.insert(t.end(), e.begin(), e.end());
        }
        // The size is 32 bytes plus 16 per route, 80 for three routes. It must be stored before
        // the checksum, which covers the whole table.
        put16(t, 6, static_cast<uint16_t>(t.size()));
        t[31] = checksum_for(t.data(), t.size());
        place(*d.pir_table, t, "the \"$PIR\" table");
    }

    if (!problem.empty()) {
        if (error) *error = d.file + ": " + problem;
        return false;
    }
    *layout = std::move(lay);
    return true;
}

}  // namespace sim
