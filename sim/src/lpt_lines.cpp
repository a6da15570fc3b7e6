// The parallel lines (lpt, lpt-fault, lpt-board), the LPT ports with their
// plugs behind the machine's parallel back end, and the board ports beside
// them.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Reads the base address from the second token. The code after each fail call relies on fail not
// returning.
uint16_t base_of(const std::vector<Token>& t, const char* usage) {
    if (t.size() < 2) fail(std::string("usage: ") + usage);
    const auto b = static_cast<uint16_t>(number(t[1].text, 0xFBFF, "port"));
    if (b != 0x278 && b != 0x378 && b != 0x3BC) fail("a parallel port lies at 278h, 378h or 3BCh");
    return b;
}

int bit_of(const std::string& s) { return static_cast<int>(number(s, 7, "line")); }

// Starts from a default LptDesc, so attributes left out keep their defaults.
void lpt_line(const std::string&, const std::vector<Token>& t, Description& d) {
    LptDescription& l = d.lpt;
    const char* usage = "lpt <base> [plug=none|loopback|plux537|plux901] [busy=yes|no] [control-copy=yes|no]";
    LptDesc p;
    p.base = base_of(t, usage);
    auto at = attributes(t, 2, {"plug", "busy", "control-copy"});
    if (at.count("plug")) {
        const std::string v = lower(at["plug"]);
        if (v == "none") p.plug = LptPlug::none;
        else if (v == "loopback") p.plug = LptPlug::loopback;
        else if (v == "plux537") p.plug = LptPlug::plux537;
        else if (v == "plux901") p.plug = LptPlug::plux901;
        else fail("plug is none, loopback, plux537 or plux901");
    }
    if (at.count("busy")) p.busy = yes_no(at["busy"]);
    if (at.count("control-copy")) p.control_copy = yes_no(at["control-copy"]);
    // A repeated base replaces the whole entry, including faults set by earlier lpt-fault lines.
    // The search comes before the count check, so an existing port can still be redefined when all
    // three are taken.
    for (auto& q : l.ports)
        if (q.base == p.base) {
            q = p;
            return;
        }
    if (l.ports.size() == 3) fail("a machine has at most three parallel ports");
    l.ports.push_back(p);
}

// The port must already be described. Bit faults add up over several lines for the same port,
// while a later fixture name replaces the earlier one.
void lpt_fault_line(const std::string&, const std::vector<Token>& t, Description& d) {
    LptDescription& l = d.lpt;
    const char* usage =
        "lpt-fault <base> data-stuck=<bit>:<0|1> data-short=<bit> status-stuck=<bit>:<0|1> "
        "control-stuck=<bit>:<0|1> open-line=<status bit> status-short=<bit>:<bit> status-data-short=<bit>:<bit> "
        "fixture=<function>";
    const uint16_t b = base_of(t, usage);
    LptDesc* p = nullptr;
    for (auto& q : l.ports)
        if (q.base == b) p = &q;
    if (!p) fail("the lpt line of that port comes first");
    auto at = attributes(t, 2, {"data-stuck", "data-short", "status-stuck", "control-stuck", "open-line",
                                "status-short", "status-data-short", "fixture"});
    // The level chooses the mask that gets the bit: 3:1 sets 08h in the high mask and 3:0 sets it
    // in the low mask.
    auto stuck = [&](const char* name, uint8_t& low, uint8_t& high) {
        if (!at.count(name)) return;
        const std::string& v = at[name];
        const size_t colon = v.find(':');
        if (colon == std::string::npos) fail(std::string(name) + " takes <bit>:<0|1>");
        const int n = bit_of(v.substr(0, colon));
        const auto level = number(v.substr(colon + 1), 1, "level");
        (level ? high : low) |= static_cast<uint8_t>(1 << n);
    };
    stuck("data-stuck", p->data_low, p->data_high);
    stuck("status-stuck", p->status_low, p->status_high);
    stuck("control-stuck", p->control_low, p->control_high);
    // A shorted data line is modelled as one stuck at 0, so it shares that mask.
    if (at.count("data-short")) p->data_low |= static_cast<uint8_t>(1 << bit_of(at["data-short"]));
    // The loopback plug ORs this mask into the status, so an open line reads 1.
    if (at.count("open-line")) p->open_status |= static_cast<uint8_t>(1 << bit_of(at["open-line"]));
    // Character 7 tells the two names apart: 's' in status-short, 'd' in status-data-short. In the
    // second kind the pair is the status bit, then the data bit, the order LptPort::status
    // unpacks.
    for (const char* name : {"status-short", "status-data-short"}) {
        if (!at.count(name)) continue;
        const std::string& v = at[name];
        const size_t colon = v.find(':');
        if (colon == std::string::npos) fail(std::string(name) + " takes <bit>:<bit>");
        (name[7] == 's' ? p->status_shorts : p->status_data_shorts)
            .emplace_back(bit_of(v.substr(0, colon)), bit_of(v.substr(colon + 1)));
    }
    // These names must match the strings the port model compares or hands to corrupt; a name known
    // only here would pass the check and have no effect.
    if (at.count("fixture")) {
        const std::string v = lower(at["fixture"]);
        static const char* const kFunctions[] = {"standard", "enhanced", "extended", "toggle",
                                                 "mirror",   "nibbles",  "bidirectional"};
        bool known = false;
        for (const char* f : kFunctions) known = known || v == f;
        if (!known) fail("fixture is standard, enhanced, extended, toggle, mirror, nibbles or bidirectional");
        p->fixture_fault = v;
    }
}

void lpt_board_line(const std::string&, const std::vector<Token>& t, Description& d) {
    LptDescription& l = d.lpt;
    auto at = attributes(t, 1, {"cable"});
    l.board = true;
    // The cable counts as absent unless the line says yes, and a repeated line sets it anew.
    l.cable = at.count("cable") && yes_no(at["cable"]);
}

constexpr LineParser kLines[] = {
    {"lpt", lpt_line},
    {"lpt-fault", lpt_fault_line},
    {"lpt-board", lpt_board_line},
};

// Builds the models from the finished description and connects them to the machine's ports.
bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    std::vector<LptPort*> lpts;
    for (const LptDesc& p : b.d.lpt.ports) {
        // Each port is held by a unique_ptr, so the raw pointers handed out below stay valid when
        // the vector grows.
        m.lpts.push_back(std::make_unique<LptPort>(p));
        m.ports.claim(p.base, 8, m.lpts.back().get());
        // The ECP registers lie apart from the first eight ports and need their own claim; both
        // ranges lead to the same model.
        m.ports.claim(static_cast<uint16_t>(p.base + plat::kLptEcpFifo), 3, m.lpts.back().get());
        lpts.push_back(m.lpts.back().get());
    }
    // Created even when no port is described; lookups then find nothing and claims answer absent.
    m.parallel = std::make_unique<SimParallel>(b.machine, lpts);
    if (b.d.lpt.board) {
        m.lpt_board = std::make_unique<LptBoardPorts>(b.d.lpt.cable);
        for (uint16_t port : {0xFA31, 0xFA39, 0x65, 0x102}) m.ports.claim(port, 1, m.lpt_board.get());
    }
    return true;
}

}  // namespace

// Constant initialisation makes the table ready before any dynamic initialiser runs, so its use
// does not depend on the order of source files.
constinit const DeviceTable kLptDevice{kLines, wire};

}  // namespace sim
