// The fc-chip and fc-chip-fault lines and the Fibre Channel chips of host
// adapters, each attached to its loop.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Case is ignored because the text is lowered first. Nothing follows the final fail, so the
// function relies on fail not returning.
FcChipDesc::Fault fault_of(const std::string& text) {
    const std::string v = lower(text);
    if (v == "none") return FcChipDesc::Fault::none;
    if (v == "reset") return FcChipDesc::Fault::reset;
    if (v == "stall") return FcChipDesc::Fault::stall;
    if (v == "storm") return FcChipDesc::Fault::storm;
    fail("fault=none|reset|stall|storm");
}

void fc_chip_line(const std::string&, const std::vector<Token>& t, Description& d) {
    const char* usage = "fc-chip quorlan|quorslim io1=<port> io2=<port> [alpa=<n>] [eeprom=yes|no] "
                        "[node-name=<16 hex digits>] [link-errors=<a>,<b>,<c>] [fault=none|reset|stall|storm] [loop=<n>]";
    if (t.size() < 2) fail(std::string("usage: ") + usage);
    FcChipDesc c;
    const std::string variant = lower(t[1].text);
    if (variant == "quorlan") c.variant = FcChipDesc::Variant::quorlan;
    else if (variant == "quorslim") c.variant = FcChipDesc::Variant::quorslim;
    else fail(std::string("usage: ") + usage);
    auto a = attributes(t, 2, {"io1", "io2", "alpa", "eeprom", "node-name", "link-errors", "fault", "loop"});
    if (!a.count("io1") || !a.count("io2")) fail("fc-chip needs io1= and io2=");
    c.io1 = uint16_t(number(a["io1"], 0xFF00, "port"));
    c.io2 = uint16_t(number(a["io2"], 0xFF00, "port"));
    // A window starts on a multiple of 256, so the low byte of both ports has to be zero: 0x3000
    // with 0x3100 passes, 0x3080 does not.
    if ((c.io1 & 0xFF) || (c.io2 & 0xFF) || c.io1 == c.io2) fail("fc-chip windows are two different 256-port blocks");
    if (a.count("alpa")) c.alpa = uint8_t(number(a["alpa"], 0xEF, "loop address"));
    if (a.count("eeprom")) c.eeprom = lower(a["eeprom"]) != "no";
    if (a.count("node-name")) {
        const std::string v = a["node-name"];
        if (v.size() != 16) fail("node-name= is 16 hexadecimal digits");
        // Two digits make one byte, first digits first: for i = 1 the characters at 2 and 3 go to
        // node_name[1].
        for (int i = 0; i < 8; ++i) c.node_name[i] = uint8_t(number("0x" + v.substr(2 * i, 2), 0xFF, "node name"));
    }
    if (a.count("link-errors")) {
        std::string v = a["link-errors"];
        for (int i = 0; i < 3; ++i) {
            const size_t comma = v.find(',');
            // The first two counts must be followed by a comma and the third must not be. So "1,2"
            // stops at i = 1 and "1,2,3,4" at i = 2.
            if ((i < 2) != (comma != std::string::npos)) fail("link-errors=<a>,<b>,<c>");
            c.link_errors[i] = uint32_t(number(v.substr(0, comma), 0xFFFFFF, "link error count"));
            v = comma == std::string::npos ? "" : v.substr(comma + 1);
        }
    }
    if (a.count("fault")) c.fault = fault_of(a["fault"]);
    if (a.count("loop")) {
        c.loop = int(number(a["loop"], 7, "loop"));
        for (const FcChipDesc& other : d.fc_chips)
            if (other.loop == c.loop) fail("fc-chip: loop " + a["loop"] + " already has a chip");
        // The list grows to reach the named loop, so loop=3 on an empty list makes entries 0 to 3
        // and the order of the lines does not matter here.
        if (d.fc_loops.size() <= size_t(c.loop)) d.fc_loops.resize(size_t(c.loop) + 1);
    }
    d.fc_chips.push_back(c);
}

// A fault given to a chip declared before, so that a machine that includes
// another can break one of its chips.
void fc_chip_fault_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() != 3) fail("usage: fc-chip-fault <n> none|reset|stall|storm");
    const size_t n = size_t(number(t[1].text, 0xFF, "chip number"));
    // Chips are numbered from 0 in the order of their lines, so with two chips declared, 1 is the
    // highest number accepted.
    if (n >= d.fc_chips.size()) fail("fc-chip-fault names a chip not declared before it");
    d.fc_chips[n].fault = fault_of(t[2].text);
}

constexpr LineParser kLines[] = {
    {"fc-chip", fc_chip_line},
    {"fc-chip-fault", fc_chip_fault_line},
};

bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    // The chips are made from the description's list, and the loop below pairs chip n with entry n
    // of that list. They must exist before the ports, which take a reference to a chip.
    m.fc_chips = std::make_unique<FcChips>(b.d.fc_chips, *m.mem, m.ports);
    for (size_t n = 0; n < m.fc_chips->count(); ++n) {
        const int loop = b.d.fc_chips[n].loop;
        // A negative loop leaves the chip unattached, and the loops must already be in m.fc_loops,
        // or the chip gets no port.
        if (loop >= 0 && size_t(loop) < m.fc_loops.size())
            m.fc_ports.push_back(std::make_unique<FcLoopPort>(m.fc_chips->chip(n), *m.fc_loops[size_t(loop)], b.machine.lock()));
    }
    return true;
}

}  // namespace

constinit const DeviceTable kFcChipDevice{kLines, wire};

}  // namespace sim
