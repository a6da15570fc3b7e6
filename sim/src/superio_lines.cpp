// The superio line and the Super I/O chips it places.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// superio <family>|none <index> [id=<b,b>] [id-reg=<r>] [entry=<port>] [exit=<port>]
//         [key-port=<port>] [regs=<device>:<register>:<value>,...]  (hex; device ff: global)
void superio_line(const std::string&, const std::vector<Token>& t, Description& d) {
    // Names are matched after lowering the user's word, so they must stay in lower case here.
    static const std::pair<const char*, SuperIoFamily> kFamilies[] = {
        {"national", SuperIoFamily::National}, {"national-legacy", SuperIoFamily::NationalLegacy},
        {"smc", SuperIoFamily::Smc},           {"smc-legacy", SuperIoFamily::SmcLegacy},
        {"winbond", SuperIoFamily::Winbond},   {"sis", SuperIoFamily::Sis},
        {"via", SuperIoFamily::Via}};
    // Drops the chips that earlier lines placed, an included description's among them. Later
    // superio lines then fill the list afresh.
    if (t.size() == 2 && lower(t[1].text) == "none") {
        d.superio.clear();
        return;
    }
    if (t.size() < 3) fail("usage: superio <family>|none <index port> [id=..] [entry=..] [exit=..] [regs=..]");
    SuperIoDesc c;
    bool known = false;
    for (const auto& [name, f] : kFamilies)
        if (lower(t[1].text) == name) c.family = f, known = true;
    if (!known) fail("unknown Super I/O family '" + t[1].text + "'");
    // The upper bound keeps index + 1 within 16 bits.
    c.index = static_cast<uint16_t>(number(t[2].text, 0xFFFE, "port"));
    // Both default to the index port, so this must come before the entry= and exit= attributes,
    // which may replace them.
    c.entry = c.exit = c.index;
    auto a = attributes(t, 3, {"id", "id-reg", "entry", "exit", "key-port", "regs"});
    // Splits at commas and keeps empty pieces: "20,e1" gives "20" and "e1", while "20," gives "20"
    // and "", because the loop still runs when start equals the text's size. An empty piece thus
    // reaches the number check instead of vanishing.
    auto hex_list = [](const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        return out;
    };
    // The list is hex without a prefix, so "0x" is put before each byte: id=52,17 stores 52h and
    // 17h.
    if (a.count("id"))
        for (const auto& b : hex_list(a["id"])) c.id.push_back(static_cast<uint8_t>(number("0x" + b, 0xFF, "id byte")));
    if (a.count("id-reg")) c.id_register = static_cast<uint8_t>(number(a["id-reg"], 0xFF, "register"));
    if (a.count("entry")) c.entry = static_cast<uint16_t>(number(a["entry"], 0xFFFF, "port"));
    if (a.count("exit")) c.exit = static_cast<uint16_t>(number(a["exit"], 0xFFFF, "port"));
    if (a.count("key-port")) c.key_port = static_cast<uint16_t>(number(a["key-port"], 0xFFFF, "port"));
    if (a.count("regs"))
        for (const auto& item : hex_list(a["regs"])) {
            // The first and last colon bound the register. In "07:30:01" they are at 2 and 5,
            // which leaves "30" between them; equal positions mean a single colon.
            size_t c1 = item.find(':'), c2 = item.rfind(':');
            if (c1 == std::string::npos || c1 == c2) fail("bad register '" + item + "' (device:register:value)");
            c.registers[{static_cast<uint8_t>(number("0x" + item.substr(0, c1), 0xFF, "device")),
                         static_cast<uint8_t>(number("0x" + item.substr(c1 + 1, c2 - c1 - 1), 0xFF, "register"))}] =
                static_cast<uint8_t>(number("0x" + item.substr(c2 + 1), 0xFF, "value"));
        }
    // Added only after the whole line has been read, so the list gets complete chips.
    d.superio.push_back(c);
}

constexpr LineParser kLines[] = {
    {"superio", superio_line},
};

bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    for (const SuperIoDesc& c : b.d.superio) {
        // The lambda copies this pointer and may be called after the loop has ended; it must not
        // hold a reference to a local.
        PciBus* pci = &m.pci;
        // A VIA chip opens while its south bridge's byte 85h has bit 1 set.
        auto bridge_open = [pci] {
            // The first dword of configuration space holds the device ID above the vendor ID. The
            // first match decides, and with no such bridge the chip stays closed. Byte 85h is bits
            // 8-15 of the dword at 84h, so a dword of 00000200h gives 2 after the shift and means
            // open.
            for (PciFunction* f : pci->functions())
                if (f->read(0, 4) == 0x06861106u) return (f->read(0x84, 4) >> 8 & 0x02) != 0;
            return false;
        };
        m.superio.push_back(std::make_unique<SuperIoChip>(c, bridge_open));
        // The port bus gets a plain pointer to a chip that m.superio owns. Each chip is allocated
        // on its own, so its address holds when the vector grows.
        for (uint16_t p : m.superio.back()->ports()) m.ports.claim(p, 1, m.superio.back().get());
    }
    return true;
}

}  // namespace

constinit const DeviceTable kSuperIoDevice{kLines, wire};

}  // namespace sim
