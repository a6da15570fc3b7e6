// The serial lines (com, isdn) and the UARTs with what is plugged into them
// behind the machine's serial back end.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Builds the port in a local p and appends it as the last step, so a line that fails partway adds
// no port to d.
void com_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 3) fail("usage: com <n> <base> [irq=] [type=] [plug=] [stuck=] [fault=] [held=yes] [console=yes]");
    ComPortDesc p;
    p.number = static_cast<unsigned>(number(t[1].text, 255, "COM number"));
    if (p.number == 0) fail("COM numbers start at 1");
    // The highest base, 0xFFF8, leaves room for eight registers ending at port 0xFFFF.
    p.base = static_cast<uint16_t>(number(t[2].text, 0xFFF8, "base"));
    for (const auto& other : d.comm.ports)
        if (other.number == p.number) fail("COM" + std::to_string(p.number) + " described twice");
    // Unknown keys, repeated keys and words without '=' are refused here, so the lookups below
    // only ask whether a key was given. A key left out keeps the default of its field.
    auto a = attributes(t, 3, {"irq", "type", "plug", "stuck", "fault", "held", "console", "modem", "line", "connect",
                               "checksum", "energy", "transformer", "modem-fault"});
    if (a.count("irq")) p.irq = static_cast<unsigned>(number(a["irq"], 15, "irq"));
    if (a.count("type")) p.type = a["type"];
    if (a.count("plug")) {
        const std::string v = lower(a["plug"]);
        if (v == "none") p.plug = ComPortDesc::Plug::none;
        else if (v == "loopback") p.plug = ComPortDesc::Plug::loopback;
        else if (v == "loopback-nocd") p.plug = ComPortDesc::Plug::loopback_nocd;
        else if (v == "modem") p.plug = ComPortDesc::Plug::modem;
        else if (v.rfind("cable:com", 0) == 0) {
            // "cable:com" is nine characters, so for "cable:com2" substr(9) leaves "2". The peer
            // may be described on a later line, so it is not looked up here.
            p.plug = ComPortDesc::Plug::cable;
            p.peer = static_cast<unsigned>(number(v.substr(9), 255, "cable's port"));
        } else fail("plug is none, loopback, loopback-nocd, modem or cable:com<n>");
    }
    if (a.count("stuck")) {
        const std::string v = lower(a["stuck"]);
        // For "lcr:7:0" the colons are at 3 and 5, which gives register "lcr", bit 7 and value 0.
        // With a single colon both searches find the same place and the line is refused; with a
        // third colon, the middle part holds a ':' and number() refuses it.
        const size_t c1 = v.find(':'), c2 = v.rfind(':');
        if (c1 == std::string::npos || c2 == c1) fail("stuck is lcr|mcr:<bit>:0|1");
        const std::string reg = v.substr(0, c1);
        if (reg != "lcr" && reg != "mcr") fail("stuck is lcr|mcr:<bit>:0|1");
        // These are the offsets of the two registers from the UART's base: LCR at 3, MCR at 4.
        p.stuck_register = reg == "lcr" ? 3 : 4;
        p.stuck_bit = static_cast<int>(number(v.substr(c1 + 1, c2 - c1 - 1), 7, "bit"));
        p.stuck_value = static_cast<int>(number(v.substr(c2 + 1), 1, "value"));
    }
    if (a.count("fault")) {
        const std::string v = lower(a["fault"]);
        if (v == "line-broken") p.line_broken = true;
        else if (v == "no-loopback") p.no_loopback = true;
        else fail("fault is line-broken or no-loopback");
    }
    p.held = a.count("held") && lower(a["held"]) == "yes";
    p.console = a.count("console") && lower(a["console"]) == "yes";
    // m refers into p, so the modem keys must be applied before p is copied into the list. They
    // are stored whatever the plug is.
    ModemDesc& m = p.modem;
    if (a.count("modem")) m.product = lower(a["modem"]);
    if (a.count("line")) m.line = static_cast<unsigned>(number(a["line"], 255, "line"));
    if (a.count("connect")) m.connect = static_cast<uint32_t>(number(a["connect"], 115200, "connect rate"));
    if (a.count("checksum")) m.checksum = static_cast<uint16_t>(std::stoul(a["checksum"], nullptr, 16));
    if (a.count("energy")) m.energy = static_cast<uint16_t>(std::stoul(a["energy"], nullptr, 16));
    if (a.count("transformer")) m.transformer = lower(a["transformer"]) == "yes";
    if (a.count("modem-fault")) {
        const std::string v = lower(a["modem-fault"]);
        using F = ModemDesc::Fault;
        if (v == "no-answer") m.fault = F::no_answer;
        else if (v == "garbled") m.fault = F::garbled;
        else if (v == "wrong-checksum") m.fault = F::wrong_checksum;
        else if (v == "no-carrier") m.fault = F::no_carrier;
        else if (v == "no-ring") m.fault = F::no_ring;
        else fail("modem-fault is no-answer, garbled, wrong-checksum, no-carrier or no-ring");
    }
    d.comm.ports.push_back(p);
}

// Writes straight into the one adapter of the description, unlike com_line, which appends. The
// manufacturer must be quoted, so it may hold spaces.
void isdn_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2 || !t[1].quoted) fail("usage: isdn \"manufacturer\" [capi=<a.b>] [driver=<a.b>] [version=fails]");
    auto a = attributes(t, 2, {"capi", "driver", "version"});
    plat::IsdnAdapterInfo& i = d.comm.isdn_adapter;
    i.manufacturer = t[1].text;
    // Splits at the first dot and reads each side as a whole number: "2.10" is major 2, minor 10,
    // not a fraction. "1.2.3" fails, because number() refuses the dot in "2.3".
    auto pair = [&](const std::string& v, uint32_t* major, uint32_t* minor) {
        const size_t dot = v.find('.');
        if (dot == std::string::npos) fail("a version is <major>.<minor>");
        *major = static_cast<uint32_t>(number(v.substr(0, dot), 255, "major version"));
        *minor = static_cast<uint32_t>(number(v.substr(dot + 1), 255, "minor version"));
    };
    if (a.count("capi")) pair(a["capi"], &i.capi_major, &i.capi_minor);
    if (a.count("driver")) pair(a["driver"], &i.maker_major, &i.maker_minor);
    i.version_fails = a.count("version") && lower(a["version"]) == "fails";
    d.comm.isdn = true;
}

// Keys are in lower case because the reader lowers a line's first word before the lookup, and each
// must be unique across the tables of all devices, or line_parser aborts.
constexpr LineParser kLines[] = {
    {"com", com_line},
    {"isdn", isdn_line},
};

bool wire(const MachineBuild& b) {
    b.models.comm = std::make_unique<SimComm>(b.d.comm, b.models.ports, b.machine.lock());
    return true;
}

}  // namespace

// Has no finish step, so parse_description skips this device once the text is read.
constinit const DeviceTable kCommDevice{kLines, wire};

}  // namespace sim
