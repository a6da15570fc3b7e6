// The lines of the firmware's tables in the first MiB (smbios-*, structure
// ... end, sit-*, bios32-*, pnp-*, irq-route, irq-exclusive, pir-table,
// eisa-signature, bda-com, bda-lpt, base-memory) and the ROM image built
// from them.
#include <cctype>
#include <cstdio>
#include <optional>

#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Packs three letters at five bits each, A being 1, and a 16-bit product number. For "PNP0C01" the
// letters 16, 14, 16 give 41D0h and the result is 010CD041h, which build_rom() stores low byte
// first as 41 D0 0C 01.
uint32_t eisa_id(const std::string& s) {
    // "PNP0C01": three letters, four hex digits, stored compressed.
    if (s.size() != 7) fail("bad device id '" + s + "' (three letters and four hex digits)");
    uint32_t letters = 0;
    for (int i = 0; i < 3; ++i) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
        if (c < 'A' || c > 'Z') fail("bad device id '" + s + "'");
        letters = letters << 5 | static_cast<uint32_t>(c - 'A' + 1);
    }
    // The added "0x" makes digits such as "0303" read as hexadecimal.
    uint32_t product = static_cast<uint32_t>(number("0x" + s.substr(3), 0xFFFF, "device id"));
    // Byte order as stored: the letters big-endian in the first two bytes,
    // then the product number big-endian.
    return (letters >> 8 & 0xFF) | (letters & 0xFF) << 8 | (product >> 8 & 0xFF) << 16 | (product & 0xFF) << 24;
}

// Writes the low width bytes of value, lowest first. The vector grows as needed, and a gap left
// between fields reads as zero, so fields may be given in any order.
void put(std::vector<uint8_t>& v, size_t offset, uint64_t value, unsigned width) {
    if (v.size() < offset + width) v.resize(offset + width, 0);
    for (unsigned i = 0; i < width; ++i) v[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A table's address in the ROM area, or none.
std::optional<uint32_t> rom_address(const std::vector<Token>& t, const char* usage) {
    need(t, 2, 2, usage);
    if (lower(t[1].text) == "none") return std::nullopt;
    uint32_t a = address(t[1].text, 0xFFFF0);
    // A paragraph is 16 bytes, so E0010h passes and E0008h does not.
    if (a & 0xF) fail("'" + t[1].text + "' is not on a paragraph (16-byte) boundary");
    if (a < 0xE0000) fail("'" + t[1].text + "' lies below the ROM area E0000h-FFFFFh");
    return a;
}

void eisa_signature_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "eisa-signature <four characters>|none");
    std::string v = t[1].text;
    // Only the bare word none clears the signature; "none" in quotes is itself a valid
    // four-character signature. With an empty one, build_rom() writes nothing at that place.
    if (lower(v) == "none" && !t[1].quoted) v.clear();
    else if (v.size() != 4) fail("the EISA signature is four characters");
    d.eisa_signature = v;
}

// Adds one route per line. Pins that are not named keep the defaults of IrqRouteDesc. The routes
// reach memory only if pir-table gives an address.
void irq_route_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: irq-route <bb:dd> slot=<n> a=<link>:<bitmap> ...");
    IrqRouteDesc r;
    location(t[1].text, &r.bus, &r.dev, nullptr, false);
    auto a = attributes(t, 2, {"slot", "a", "b", "c", "d"});
    if (a.count("slot")) r.slot = static_cast<uint8_t>(number(a["slot"], 0xFF, "slot"));
    const char* pins[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        if (!a.count(pins[i])) continue;
        const std::string& v = a[pins[i]];
        // The part before the first colon is the link and the rest the bitmap: a=0x60:0x0800 gives
        // link 60h and bitmap 0800h.
        size_t colon = v.find(':');
        if (colon == std::string::npos) fail("an interrupt pin is <link>:<bitmap>");
        r.link[i] = static_cast<uint8_t>(number(v.substr(0, colon), 0xFF, "link"));
        r.bitmap[i] = static_cast<uint16_t>(number(v.substr(colon + 1), 0xFFFF, "bitmap"));
    }
    d.irq_routes.push_back(r);
}

// The bitmap goes into the header of the "$PIR" table, so like the routes it has no effect while
// there is no such table.
void irq_exclusive_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "irq-exclusive <bitmap>");
    d.irq_exclusive = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "bitmap"));
}

void pir_table_line(const std::string&, const std::vector<Token>& t, Description& d) {
    d.pir_table = rom_address(t, "pir-table <address>|none");
}

void smbios_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "smbios <major>.<minor>|none");
    // Only the switch is cleared. Structures and addresses stay, and a later version line brings
    // the tables back with them.
    if (lower(t[1].text) == "none") { d.smbios = false; return; }
    unsigned maj, min;
    char extra;
    // The extra %c catches trailing text: "2.3" converts two items and passes, "2.3a" converts
    // three and is refused.
    if (std::sscanf(t[1].text.c_str(), "%u.%u%c", &maj, &min, &extra) != 2 || maj < 2 || maj > 3 || min > 99)
        fail("usage: smbios <major>.<minor>|none (2.0 to 3.99)");
    d.smbios = true;
    d.smbios_major = static_cast<uint8_t>(maj);
    d.smbios_minor = static_cast<uint8_t>(min);
}

// Shares rom_address() with the other tables, so "none" parses but has to be turned down here; the
// entry point has no optional address.
void smbios_entry_line(const std::string&, const std::vector<Token>& t, Description& d) {
    auto a = rom_address(t, "smbios-entry <address>");
    if (!a) fail("smbios-entry takes an address; use \"smbios none\" for no table");
    d.smbios_entry = *a;
}

// Unlike the entry point, the table is not held to the ROM area or to a paragraph boundary.
// build_rom() still refuses an address where it does not fit or overlaps another piece.
void smbios_table_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "smbios-table <address>");
    d.smbios_table = address(t[1].text);
}

// Replaces only the count stated in the entry point; the table and the count in the layout remain
// the real ones.
void smbios_count_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "smbios-count <n>");
    d.smbios_count = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "count"));
}

// As with smbios-count, only the entry point's length field changes, not the number of bytes
// placed.
void smbios_length_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "smbios-length <n>");
    d.smbios_length = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "length"));
}

void smbios_checksum_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "smbios-checksum bad");
    if (lower(t[1].text) != "bad") fail("usage: smbios-checksum bad");
    d.smbios_bad_checksum = true;
}

void smbios_end_marker_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "smbios-end-marker yes|no");
    d.smbios_end_marker = yes_no(t[1].text);
}

// Drops the structures and the tail but keeps version, addresses and overrides. Handles are
// numbered when the table is built, so structures added afterwards start from 0 again unless given
// one.
void smbios_clear_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 1, 1, "smbios-clear");
    d.structures.clear();
    d.smbios_tail.clear();
}

// Repeated lines add up. The bytes follow the last structure, or the end marker if there is one,
// and count towards the table length.
void smbios_tail_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: smbios-tail <byte>...");
    std::vector<uint8_t> b = byte_list(t, 1);
    d.smbios_tail.insert(d.smbios_tail.end(), b.begin(), b.end());
}

// Appends an empty structure at once; the block lines that follow fill it in through
// d.structures.back(). Without a handle the field stays unset, and smbios_table_bytes() assigns
// the next number.
void structure_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 3, "structure <type> [handle]");
    SmbiosStructureDesc s;
    s.type = static_cast<uint8_t>(number(t[1].text, 0xFF, "structure type"));
    if (t.size() == 3) s.handle = static_cast<uint16_t>(number(t[2].text, 0xFFFF, "handle"));
    d.structures.push_back(s);
}

// The lines of a structure, up to its "end".
bool structure_block(const std::string& key, const std::vector<Token>& t, Description& d) {
    SmbiosStructureDesc& s = d.structures.back();
    // Offsets are counted from the start of the structure, but formatted holds only what follows
    // the four-byte header, so offset 4 becomes index 0.
    auto offset = [&](size_t i, unsigned width) {
        uint64_t o = number(i < t.size() ? t[i].text : "", 0xFF, "offset");
        if (o < 4) fail("offsets 0-3 hold the structure header");
        if (o + width > 0x100) fail("field runs past offset FFh");
        return static_cast<size_t>(o - 4);
    };
    if (key == "end") {
        need(t, 1, 1, "end");
        return true;
    } else if (key == "byte" || key == "word" || key == "dword" || key == "qword") {
        unsigned width = key == "byte" ? 1 : key == "word" ? 2 : key == "dword" ? 4 : 8;
        need(t, 3, 3, "byte|word|dword|qword <offset> <value>");
        size_t o = offset(1, width);
        // The eight-byte case is separate because shifting a 64-bit value by 64 is undefined. A
        // word gives FFFFh.
        uint64_t max = width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
        put(s.formatted, o, number(t[2].text, max, "value"), width);
    } else if (key == "bytes") {
        if (t.size() < 3) fail("usage: bytes <offset> <byte>...");
        // The bytes are read before the offset is checked, since the check needs to know how many
        // there are.
        std::vector<uint8_t> b = byte_list(t, 2, 0x100);
        size_t o = offset(1, static_cast<unsigned>(b.size()));
        for (size_t i = 0; i < b.size(); ++i) put(s.formatted, o + i, b[i], 1);
    } else if (key == "string") {
        need(t, 3, 3, "string <offset> \"text\"");
        if (!t[2].quoted) fail("string needs a quoted text");
        size_t o = offset(1, 1);
        if (t[2].text.find('\0') != std::string::npos) fail("a string cannot hold a zero byte");
        // An empty text stores string number 0, meaning no string, and adds nothing to the list.
        if (t[2].text.empty()) {
            put(s.formatted, o, 0, 1);
        } else {
            if (s.strings.size() >= 255) fail("more than 255 strings");
            s.strings.push_back(t[2].text);
            // String numbers count from 1, so the list's size right after the push is the new
            // string's number: the first one stores 1 in the field.
            put(s.formatted, o, s.strings.size(), 1);
        }
    } else if (key == "strings") {
        // Adds strings without pointing a field at them. They still take numbers, so a later
        // "string" line gets a higher one.
        if (t.size() < 2) fail("usage: strings \"text\"...");
        for (size_t i = 1; i < t.size(); ++i) {
            // An empty string would put two zero bytes together and so end the structure's string
            // list early.
            if (!t[i].quoted || t[i].text.empty()) fail("strings takes non-empty quoted texts");
            s.strings.push_back(t[i].text);
        }
    } else if (key == "length") {
        need(t, 2, 2, "length <formatted length>");
        // Forces the length byte without touching formatted here; smbios_table_bytes() does the
        // padding or cutting.
        s.length = static_cast<unsigned>(number(t[1].text, 0xFF, "length"));
    } else {
        fail("unknown structure line '" + t[0].text + "' (byte, word, dword, qword, bytes, string, strings, length, end)");
    }
    return false;
}

// Reached by an "end" outside a structure; inside one, structure_block() takes the word.
void end_line(const std::string&, const std::vector<Token>&, Description&) {
    fail("\"end\" without a structure");
}

void sit_line(const std::string&, const std::vector<Token>& t, Description& d) {
    d.sit = rom_address(t, "sit <address>|none");
    // Stricter than the E0000h that rom_address() allows, because build_rom() stores the address
    // minus F0000h in 16 bits.
    if (d.sit && *d.sit < 0xF0000) fail("the \"!SIT\" table must lie in F0000h-FFFFFh (its pointer is 16-bit)");
}

void sit_clear_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 1, 1, "sit-clear");
    d.sit_entries.clear();
}

void sit_entry_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: sit-entry <type> <byte>...");
    uint8_t type = static_cast<uint8_t>(number(t[1].text, 0xFF, "entry type"));
    if (type == 0) fail("type 0 ends the chain; it is added by itself");
    // Each entry carries its length in one byte, hence the limit of 255 data bytes. An entry with
    // none is accepted.
    std::vector<uint8_t> b = byte_list(t, 2, 0xFF);
    d.sit_entries.emplace_back(type, b);
}

void bios32_line(const std::string&, const std::vector<Token>& t, Description& d) {
    d.bios32 = rom_address(t, "bios32 <address>|none");
}

void bios32_checksum_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "bios32-checksum bad");
    if (lower(t[1].text) != "bad") fail("usage: bios32-checksum bad");
    d.bios32_bad_checksum = true;
}

// The line replaces the whole list, and with no names it leaves the directory without services.
// Names are compared exactly, so "$pci" is refused.
void bios32_services_line(const std::string&, const std::vector<Token>& t, Description& d) {
    d.bios32_services.clear();
    for (size_t i = 1; i < t.size(); ++i) {
        std::string s = t[i].text;
        if (s != "$PCI" && s != "$CRU" && s != "$CLM") fail("unknown BIOS32 service '" + s + "' ($PCI, $CRU, $CLM)");
        d.bios32_services.push_back(s);
    }
}

void pnp_line(const std::string&, const std::vector<Token>& t, Description& d) {
    d.pnp = rom_address(t, "pnp <address>|none");
}

void pnp_code_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 3, 3, "pnp-code <base> <entry offset>");
    d.pnp_code_base = address(t[1].text, 0xFFFF0);
    d.pnp_entry = static_cast<uint16_t>(number(t[2].text, 0xFFFF, "entry offset"));
    // Base and offset can each be in range and still add up too high: FFFF0h with offset 10h
    // reaches 100000h and is refused.
    if (d.pnp_code_base + d.pnp_entry >= 0x100000) fail("the Plug and Play entry lies above 1 MiB");
}

void pnp_data_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "pnp-data <base>");
    // The limit keeps the base within what a 16-bit segment can express, which build_rom() needs
    // when it shifts it right by four.
    d.pnp_data_base = address(t[1].text, 0xFFFF0);
}

void pnp_checksum_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "pnp-checksum bad");
    if (lower(t[1].text) != "bad") fail("usage: pnp-checksum bad");
    d.pnp_bad_checksum = true;
}

// The three type bytes are words 2 to 4 and the resources start at word 5. Nodes add up over the
// lines, and build_rom() numbers their handles from 0 in that order.
void pnp_node_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 5) fail("usage: pnp-node <id, e.g. PNP0C01> <type byte> <byte> <byte> [resource bytes...]");
    PnpNodeDesc n;
    n.id = eisa_id(t[1].text);
    for (int i = 0; i < 3; ++i) n.type[i] = hex_byte(t[2 + i].text);
    n.resources = byte_list(t, 5, 0x400);
    d.pnp_nodes.push_back(n);
}

void bda_ports_line(const std::string& key, const std::vector<Token>& t, Description& d) {
    // The limits follow the data area's layout: four words from 400h and three from 408h. A fourth
    // parallel port would fall on 40Eh, which holds the extended data area's segment.
    size_t max = key == "bda-com" ? 4 : 3;
    // The key itself is one of the words, hence the + 1. A line with no ports empties the list.
    if (t.size() > max + 1) fail(key + " takes at most " + std::to_string(max) + " ports");
    std::vector<uint16_t> ports;
    for (size_t i = 1; i < t.size(); ++i) ports.push_back(static_cast<uint16_t>(number(t[i].text, 0xFFFF, "port")));
    (key == "bda-com" ? d.bda_com : d.bda_lpt) = ports;
}

// build_rom() uses the value twice, as KiB at 413h and as a segment at 40Eh.
void base_memory_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 2, 2, "base-memory <KiB>");
    d.base_memory_kb = static_cast<uint16_t>(number(t[1].text, 640, "base memory"));
}

// "structure" alone has a third member, the handler for the lines up to its "end". The bda-* pair
// shares one handler, which goes by the key.
constexpr LineParser kLines[] = {
    {"eisa-signature", eisa_signature_line},
    {"irq-route", irq_route_line},
    {"irq-exclusive", irq_exclusive_line},
    {"pir-table", pir_table_line},
    {"smbios", smbios_line},
    {"smbios-entry", smbios_entry_line},
    {"smbios-table", smbios_table_line},
    {"smbios-count", smbios_count_line},
    {"smbios-length", smbios_length_line},
    {"smbios-checksum", smbios_checksum_line},
    {"smbios-end-marker", smbios_end_marker_line},
    {"smbios-clear", smbios_clear_line},
    {"smbios-tail", smbios_tail_line},
    {"structure", structure_line, structure_block},
    {"end", end_line},
    {"sit", sit_line},
    {"sit-clear", sit_clear_line},
    {"sit-entry", sit_entry_line},
    {"bios32", bios32_line},
    {"bios32-checksum", bios32_checksum_line},
    {"bios32-services", bios32_services_line},
    {"pnp", pnp_line},
    {"pnp-code", pnp_code_line},
    {"pnp-data", pnp_data_line},
    {"pnp-checksum", pnp_checksum_line},
    {"pnp-node", pnp_node_line},
    {"bda-com", bda_ports_line},
    {"bda-lpt", bda_ports_line},
    {"base-memory", base_memory_line},
};

// Passes on the result of build_rom(), with the message in b.error on failure. It dereferences
// b.models.mem, so the memory must exist before this device is wired.
bool wire(const MachineBuild& b) { return build_rom(b.d, *b.models.mem, &b.models.layout, b.error); }

}  // namespace

constinit const DeviceTable kRomImageDevice{kLines, wire};

}  // namespace sim
