// The PCI lines (pci, pci-bar, pci-config) and the bus's functions behind
// configuration mechanism 1.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

// Shared by the line parsers that refer to a function declared earlier. The reference points into
// d.pci, so it must not be kept across a later push_back. The end of the function depends on
// fail() not returning.
PciFunctionDesc& pci_at(Description& d, const std::string& where) {
    uint8_t b, dv, f;
    location(where, &b, &dv, &f, true);
    for (auto& p : d.pci)
        if (p.bus == b && p.dev == dv && p.fn == f) return p;
    fail("no pci function " + where + " declared before this line");
}

namespace {

// Fills a local record and appends it only after the checks have passed. The base registers are
// left to pci-bar lines.
void pci_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: pci <bb:dd.f> vendor=.. device=.. class=.. [key=value...]");
    PciFunctionDesc p;
    location(t[1].text, &p.bus, &p.dev, &p.fn, true);
    for (auto& q : d.pci)
        if (q.bus == p.bus && q.dev == p.dev && q.fn == p.fn) fail("pci function " + t[1].text + " declared twice");
    auto a = attributes(t, 2, {"vendor", "device", "class", "rev", "header", "subsys", "irq-pin", "irq-line",
                               "command", "status"});
    if (!a.count("vendor") || !a.count("device")) fail("a pci function needs vendor= and device=");
    // Configuration space is little-endian, so vendor=1234h is stored as 34h followed by 12h.
    auto put16 = [&](unsigned off, uint32_t v) { p.config[off] = uint8_t(v); p.config[off + 1] = uint8_t(v >> 8); };
    put16(0x00, static_cast<uint32_t>(number(a["vendor"], 0xFFFF, "vendor id")));
    put16(0x02, static_cast<uint32_t>(number(a["device"], 0xFFFF, "device id")));
    if (a.count("command")) put16(0x04, static_cast<uint32_t>(number(a["command"], 0xFFFF, "command")));
    put16(0x06, a.count("status") ? static_cast<uint32_t>(number(a["status"], 0xFFFF, "status")) : 0x0280);
    if (a.count("rev")) p.config[0x08] = static_cast<uint8_t>(number(a["rev"], 0xFF, "revision"));
    if (a.count("class")) {
        uint32_t c = static_cast<uint32_t>(number(a["class"], 0xFFFFFF, "class code"));
        // The class code takes three bytes, lowest first: 0C0010h puts 10h at 09h, 00h at 0Ah and
        // 0Ch at 0Bh.
        p.config[0x09] = uint8_t(c);
        p.config[0x0A] = uint8_t(c >> 8);
        p.config[0x0B] = uint8_t(c >> 16);
    }
    if (a.count("header")) p.config[0x0E] = static_cast<uint8_t>(number(a["header"], 0xFF, "header type"));
    if ((p.config[0x0E] & 0x7F) > 2) fail("header type must be 0, 1 or 2 (80h marks a multi-function device)");
    if (a.count("subsys")) {
        const std::string& s = a["subsys"];
        size_t colon = s.find(':');
        if (colon == std::string::npos) fail("subsys=<vendor>:<id>");
        // A CardBus header, type 2, has its subsystem ids at 40h. The header type must therefore
        // be stored before this point, which is why header= is handled first.
        unsigned off = (p.config[0x0E] & 0x7F) == 2 ? 0x40 : 0x2C;
        put16(off, static_cast<uint32_t>(number(s.substr(0, colon), 0xFFFF, "subsystem vendor")));
        put16(off + 2, static_cast<uint32_t>(number(s.substr(colon + 1), 0xFFFF, "subsystem id")));
    }
    if (a.count("irq-pin")) p.config[0x3D] = static_cast<uint8_t>(number(a["irq-pin"], 4, "interrupt pin"));
    if (a.count("irq-line")) p.config[0x3C] = static_cast<uint8_t>(number(a["irq-line"], 0xFF, "interrupt line"));
    d.pci.push_back(p);
}

// Only records the register. wire() turns it into configuration bytes later through set_bar(), so
// it overrides pci-config bytes at the same offset, and the last of several lines for one index
// wins.
void pci_bar_line(const std::string&, const std::vector<Token>& t, Description& d) {
    need(t, 6, 6, "pci-bar <bb:dd.f> <index 0-5> io|mem <address> <size>");
    PciFunctionDesc& p = pci_at(d, t[1].text);
    PciFunctionDesc::Bar b;
    b.index = static_cast<unsigned>(number(t[2].text, 5, "base register index"));
    std::string kind = lower(t[3].text);
    if (kind != "io" && kind != "mem") fail("base register kind is io or mem");
    b.io = kind == "io";
    b.address = address(t[4].text);
    b.size = size_value(t[5].text);
    // A power of two shares no bit with the number below it: 1000h & FFFh is 0, but 1800h & 17FFh
    // is 1000h. Size 0 is let through and gives a read-only register.
    if (b.size && (b.size & (b.size - 1))) fail("base register size must be a power of two");
    p.bars.push_back(b);
}

// Writes raw bytes over whatever earlier lines left in the function, so its place in the
// description matters.
void pci_config_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 4) fail("usage: pci-config <bb:dd.f> <offset> <byte>...");
    PciFunctionDesc& p = pci_at(d, t[1].text);
    unsigned off = static_cast<unsigned>(number(t[2].text, 0xFF, "offset"));
    std::vector<uint8_t> b = byte_list(t, 3, 0x100);
    // Two bytes at FEh end exactly at 100h and fit, a third would not.
    if (off + b.size() > 0x100) fail("configuration bytes run past offset FFh");
    for (size_t i = 0; i < b.size(); ++i) p.config[off + i] = b[i];
}

constexpr LineParser kLines[] = {
    {"pci", pci_line},
    {"pci-bar", pci_bar_line},
    {"pci-config", pci_config_line},
};

// The configuration must be complete when add() runs, because the PciFunction constructor picks
// its write mask from the header type. The base registers follow, since set_bar() also looks at
// that type. Mechanism 1 then claims the eight ports CF8h to CFFh.
bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    for (const PciFunctionDesc& f : b.d.pci) {
        PciFunction& fn = m.pci.add(f.bus, f.dev, f.fn, f.config);
        for (const auto& bar : f.bars) fn.set_bar(bar.index, bar.io, bar.address, bar.size);
    }
    m.mech1 = std::make_unique<PciConfigMechanism1>(m.pci);
    m.ports.claim(0xCF8, 8, m.mech1.get());
    return true;
}

}  // namespace

constinit const DeviceTable kPciDevice{kLines, wire};

}  // namespace sim
