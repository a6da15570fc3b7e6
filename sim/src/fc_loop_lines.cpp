// The Fibre Channel loop lines (fc-loop, fc-port) and the loops with the
// ports on them.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

// Parses the loop and port lines into the description's fc_loops, then turns that list into FcLoop
// models. The line parsers only fill the description; wire works from the finished list and joins
// each loop with the fibre array controllers that name its number. Ports from fc-port lines and
// fibre array controllers share one id space per loop, which fc_port_known checks before handing
// back the loop. A port behind the fabric needs its loop's fabric address set already, so that
// fc-loop line has to come first.
FcLoopDesc& fc_port_known(Description& d, unsigned loop, uint32_t id) {
    // Only ever grows, so loops described earlier keep their ports. Naming loop 3 first creates
    // loops 0 to 3, the lower ones with default settings.
    if (d.fc_loops.size() <= loop) d.fc_loops.resize(loop + 1);
    FcLoopDesc& l = d.fc_loops[loop];
    // Ids up to FFh must be loop addresses, with 0 refused separately; larger ids count as fabric
    // addresses and skip this test.
    if (id <= 0xFF ? id == 0 || !fc_loop_address(uint8_t(id)) : false)
        fail("a port id is an arbitrated-loop address (01h-EFh, one of the 127) or an address behind the fabric");
    for (const FcPortDesc& p : l.ports)
        if (p.id == id) fail("two ports with one id on a loop");
    // Fibre array controllers sit in a list of their own but occupy an id on the loop too, so
    // l.ports alone would miss a clash with them.
    for (const ArrayControllerDesc& c : d.arrays.controllers)
        if (c.exchange == ArrayControllerDesc::Exchange::fibre && c.loop == loop && c.port == id)
            fail("two ports with one id on a loop");
    return l;
}

namespace {

void fc_loop_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: fc-loop <n> [fabric=<domain>:<area>]");
    const unsigned n = unsigned(number(t[1].text, 7, "loop number"));
    if (d.fc_loops.size() <= n) d.fc_loops.resize(n + 1);
    auto a = attributes(t, 2, {"fabric"});
    if (a.count("fabric")) {
        const std::string& v = a["fabric"];
        const size_t colon = v.find(':');
        if (colon == std::string::npos) fail("fabric=<domain>:<area>");
        const auto domain = number(v.substr(0, colon), 0xEF, "domain"), area = number(v.substr(colon + 1), 0xFF, "area");
        if (domain == 0) fail("a fabric's domain is 1-EFh");
        // The domain is the high byte and the area the low one: domain 0x01 with area 0x02 is
        // stored as 0x0102.
        d.fc_loops[n].fabric = uint16_t(domain << 8 | area);
    }
}

void fc_port_line(const std::string&, const std::vector<Token>& t, Description& d) {
    const char* usage = "usage: fc-port <loop> <id> disk|initiator [\"vendor\" \"product\" \"revision\"] [key=value...]";
    if (t.size() < 4) fail(usage);
    FcPortDesc p;
    const unsigned loop = unsigned(number(t[1].text, 7, "loop number"));
    p.id = uint32_t(number(t[2].text, 0xFFFFEF, "port id"));
    // The reference stays valid down to the push_back because nothing in between resizes fc_loops.
    FcLoopDesc& l = fc_port_known(d, loop, p.id);
    const std::string kind = lower(t[3].text);
    if (kind == "initiator") p.kind = FcPortDesc::Kind::initiator;
    else if (kind != "disk") fail(usage);
    size_t first = 4;
    p.unit.kind = "disk";
    p.unit.vendor = "VASTEL", p.unit.product = "FC DISK", p.unit.revision = "1.00";
    // The three names are taken together or not at all. Without all three quoted, the defaults
    // above stay and attributes are read from token 4.
    if (t.size() >= 7 && t[4].quoted && t[5].quoted && t[6].quoted) {
        p.unit.vendor = t[4].text, p.unit.product = t[5].text, p.unit.revision = t[6].text;
        first = 7;
    }
    auto a = attributes(t, first, {"wwpn", "wwnn", "blocks", "bad-block", "stall", "abts", "reject", "drop-link",
                                   "unit-attention", "reset-on-login", "receive-size"});
    if (a.count("wwpn")) p.port_name = number(a["wwpn"], ~0ull, "port name");
    if (a.count("wwnn")) p.node_name = number(a["wwnn"], ~0ull, "node name");
    if (a.count("blocks")) p.unit.blocks = number(a["blocks"], 0xFFFFFFFFull, "block count");
    if (a.count("bad-block")) p.unit.bad_blocks.insert(number(a["bad-block"], 0xFFFFFFFFull, "block address"));
    if (a.count("stall")) p.unit.hang.insert(hex_byte(a["stall"]));
    if (a.count("abts")) {
        const std::string v = lower(a["abts"]);
        if (v == "accept") p.abts = FcPortDesc::Abts::accept;
        else if (v == "reject") p.abts = FcPortDesc::Abts::reject;
        else if (v == "ignore") p.abts = FcPortDesc::Abts::ignore;
        else fail("abts=accept|reject|ignore");
    }
    if (a.count("reject")) {
        // <plogi|prli|pdisc>:<reason>:<explanation>
        const std::string& v = a["reject"];
        // The first and last colons bound the middle field: prli:3:5 gives c1 = 4 and c2 = 6, so
        // the reason is "3" and the explanation "5". With no colon or just one, the line fails.
        const size_t c1 = v.find(':'), c2 = v.rfind(':');
        if (c1 == std::string::npos || c1 == c2) fail("reject=plogi|prli|pdisc:<reason>:<explanation>");
        const std::string what = lower(v.substr(0, c1));
        if (what == "plogi") p.reject_command = 0x03;
        else if (what == "prli") p.reject_command = 0x20;
        else if (what == "pdisc") p.reject_command = 0x50;
        else fail("reject=plogi|prli|pdisc:<reason>:<explanation>");
        p.reject_reason = uint8_t(number(v.substr(c1 + 1, c2 - c1 - 1), 0xFF, "reject reason"));
        p.reject_explanation = uint8_t(number(v.substr(c2 + 1), 0xFF, "reject explanation"));
    }
    if (a.count("drop-link")) p.drop_link = yes_no(a["drop-link"]);
    if (a.count("unit-attention")) p.unit_attention = yes_no(a["unit-attention"]);
    if (a.count("reset-on-login")) p.reset_on_login = yes_no(a["reset-on-login"]);
    if (a.count("receive-size")) {
        p.receive_size = uint16_t(number(a["receive-size"], 2112, "receive size"));
        if (p.receive_size < 256) fail("a receive data field size is 256-2112");
    }
    if (p.id > 0xFF && !l.fabric) fail("a port behind the fabric needs fc-loop <n> fabric=");
    // Added last, so a line that fails a check leaves no half-read port on the loop.
    l.ports.push_back(p);
}

constexpr LineParser kLines[] = {
    {"fc-loop", fc_loop_line},
    {"fc-port", fc_port_line},
};

// After the array controllers, some of which are ports of the loops.
bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    // Loops are built in number order, and one without array controllers still gets its model,
    // with an empty list.
    for (size_t n = 0; n < b.d.fc_loops.size(); ++n) {
        std::vector<ArrayController*> on_loop;
        for (size_t i = 0; i < m.arrays->count(); ++i) {
            const ArrayControllerDesc& cd = m.arrays->controller(i).desc();
            if (cd.exchange == ArrayControllerDesc::Exchange::fibre && cd.loop == n) on_loop.push_back(&m.arrays->controller(i));
        }
        m.fc_loops.push_back(std::make_unique<FcLoop>(b.d.fc_loops[n], on_loop));
    }
    return true;
}

}  // namespace

constinit const DeviceTable kFcLoopDevice{kLines, wire};

}  // namespace sim
