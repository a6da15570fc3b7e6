// The drive-array lines (array-controller, array-fault), the EISA BIOS's
// slots and variables (eisa-slot, eisa-variable, eisa-rom-date,
// eisa-product-id), the ROM bytes boards place (rom-bytes), and the
// drive-array controllers behind their exchanges.
#include <algorithm>

#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Splits at the first colon, with the left number limited to a byte and the right to 32 bits:
// 1:300 gives 1 and 300.
std::pair<uint64_t, uint64_t> pair_of(const std::string& v, const char* what) {
    size_t colon = v.find(':');
    // fail must not return: npos + 1 would wrap to 0 and the whole text would be taken as the
    // second number.
    if (colon == std::string::npos) fail(std::string(what) + " is <a>:<b>");
    return std::pair{number(v.substr(0, colon), 0xFF, what), number(v.substr(colon + 1), 0xFFFFFFFF, what)};
}

void array_controller_line(const std::string&, const std::vector<Token>& t, Description& d) {
    ArrayDescription& ad = d.arrays;
    const char* usage = "array-controller eisa|pci-ports|pci-memory|fibre [slot=|io=|address=|loop= port=] [drives=] [blocks=] "
                        "[physical=<bus>:<target>,...] [answer=normal|silent|inactive] [status=<byte>] [board=<id>] "
                        "[firmware=<text>] [fault-tolerance=<n>] [state=<n>]";
    if (t.size() < 2) fail(std::string("usage: ") + usage);
    ArrayControllerDesc c;
    const std::string kind = lower(t[1].text);
    if (kind == "eisa") c.exchange = ArrayControllerDesc::Exchange::eisa;
    else if (kind == "pci-ports") c.exchange = ArrayControllerDesc::Exchange::pci_ports;
    else if (kind == "pci-memory") c.exchange = ArrayControllerDesc::Exchange::pci_memory;
    else if (kind == "fibre") c.exchange = ArrayControllerDesc::Exchange::fibre;
    else fail(std::string("usage: ") + usage);
    auto a = attributes(t, 2, {"slot", "io", "address", "loop", "port", "drives", "blocks", "physical", "answer",
                               "status", "board", "firmware", "fault-tolerance", "state"});
    // Each exchange requires just the attribute that places it. The others are accepted on any
    // kind of controller and stored, even where its exchange does not use them.
    const char* where = kind == "eisa" ? "slot" : kind == "pci-ports" ? "io" : kind == "fibre" ? "port" : "address";
    if (!a.count(where)) fail("array-controller " + kind + " needs " + where + "=");
    // The loop is read before the port because fc_port_known is given both; without loop= it gets
    // the default loop.
    if (a.count("loop")) c.loop = unsigned(number(a["loop"], 7, "loop number"));
    if (a.count("port")) {
        c.port = uint32_t(number(a["port"], 0xFFFFEF, "port id"));
        fc_port_known(d, c.loop, c.port);
    }
    if (a.count("slot")) c.slot = uint8_t(number(a["slot"], 15, "EISA slot"));
    if (a.count("io")) c.io = uint16_t(number(a["io"], 0xFFF0, "port"));
    if (a.count("address")) c.address = uint32_t(number(a["address"], 0xFFFFFF00u, "address"));
    if (a.count("drives")) c.drives = unsigned(number(a["drives"], 32, "drive count"));
    if (a.count("blocks")) c.blocks = uint32_t(number(a["blocks"], 65536, "block count"));
    if (a.count("physical")) {
        std::string list = a["physical"];
        // With 0:1,1:2 the first pass takes characters 0 to 2 and the second starts at 4; at then
        // becomes 8, past the length of 7, and the loop ends. The test is <= so that an empty list
        // or a trailing comma yields an empty item, which pair_of rejects for want of a colon.
        for (size_t at = 0; at <= list.size();) {
            size_t comma = std::min(list.find(',', at), list.size());
            auto [bus, target] = pair_of(list.substr(at, comma - at), "a physical drive");
            // pair_of lets its second number use 32 bits, so the target needs its own limit before
            // it is narrowed to a byte.
            if (target > 15) fail("a physical drive's target is 0-15");
            c.physical.emplace_back(uint8_t(bus), uint8_t(target));
            at = comma + 1;
        }
    }
    if (a.count("answer")) {
        const std::string v = lower(a["answer"]);
        if (v == "normal") c.answer = ArrayControllerDesc::Answer::normal;
        else if (v == "silent") c.answer = ArrayControllerDesc::Answer::silent;
        else if (v == "inactive") c.answer = ArrayControllerDesc::Answer::inactive;
        else fail("answer=normal|silent|inactive");
    }
    // Any value given, 0 included, replaces the outcome of each command that the controller
    // carries out.
    if (a.count("status")) c.status = int(number(a["status"], 0xFF, "status byte"));
    if (a.count("board")) c.board = uint32_t(number(a["board"], 0xFFFFFFFFu, "board id"));
    if (a.count("firmware")) {
        c.firmware = a["firmware"];
        // Four characters is the width of the firmware fields in the controller's identify reply.
        if (c.firmware.empty() || c.firmware.size() > 4) fail("firmware= is 1-4 characters");
    }
    if (a.count("fault-tolerance")) c.fault_tolerance = uint8_t(number(a["fault-tolerance"], 0xFF, "fault tolerance"));
    if (a.count("state")) c.state = uint8_t(number(a["state"], 0xFF, "drive state"));
    // The place in this list is the number by which array-fault lines name the controller, counted
    // from 0 in the order of the lines.
    ad.controllers.push_back(c);
}

void array_fault_line(const std::string&, const std::vector<Token>& t, Description& d) {
    ArrayDescription& ad = d.arrays;
    if (t.size() < 3) fail("usage: array-fault <n> bad-block=<drive>:<block> | physical-bad-block=<bus>:<target>:<block>");
    const size_t n = size_t(number(t[1].text, 0xFF, "controller number"));
    // Faults are stored straight into the controller's description, so its line has to come first.
    if (n >= ad.controllers.size()) fail("array-fault names a controller not declared before it");
    auto a = attributes(t, 2, {"bad-block", "physical-bad-block"});
    // Both kinds of fault may stand on one line, one of each; more of a kind need further lines.
    if (a.count("bad-block")) {
        auto [drive, block] = pair_of(a["bad-block"], "bad-block");
        ad.controllers[n].bad_blocks.insert({unsigned(drive), uint32_t(block)});
    }
    if (a.count("physical-bad-block")) {
        const std::string v = a["physical-bad-block"];
        size_t colon = v.find(':');
        if (colon == std::string::npos) fail("physical-bad-block=<bus>:<target>:<block>");
        // For 1:2:300 the part before the first colon is bus 1, and pair_of splits the remaining
        // 2:300 into target 2 and block 300.
        auto [target, block] = pair_of(v.substr(colon + 1), "physical-bad-block");
        ad.controllers[n].physical_bad_blocks.insert(
            {uint8_t(number(v.substr(0, colon), 0xFF, "bus")), uint8_t(target), uint32_t(block)});
    }
}

void eisa_slot_line(const std::string&, const std::vector<Token>& t, Description& d) {
    ArrayDescription& ad = d.arrays;
    if (t.size() < 3) fail("usage: eisa-slot <slot> <product id> [\"function type\"...]");
    EisaSlotDesc s;
    const uint8_t slot = uint8_t(number(t[1].text, 15, "EISA slot"));
    s.id = uint32_t(number(t[2].text, 0xFFFFFFFFu, "product id"));
    for (size_t i = 3; i < t.size(); ++i) {
        // Only quoted texts are taken from the third argument on, so a stray bare word is reported
        // and not stored as a function.
        if (!t[i].quoted) fail("a function type is a quoted text");
        s.functions.push_back(t[i].text);
    }
    // Slots are keyed by number: a second line for a slot replaces its id and its whole function
    // list.
    ad.eisa_slots[slot] = s;
}

void eisa_variable_line(const std::string&, const std::vector<Token>& t, Description& d) {
    ArrayDescription& ad = d.arrays;
    // The tests run left to right, so the token count is known to suffice before the name is
    // looked at.
    if (t.size() < 3 || !t[1].quoted || t[1].text.empty() || t[1].text.size() > 31)
        fail("usage: eisa-variable \"name\" <bytes> (a name of 1-31 characters)");
    // A repeated name replaces the earlier bytes.
    ad.eisa_variables[t[1].text] = byte_list(t, 2, 480);
}

// Serves two keys, and the key decides which text is set; a later line replaces the earlier text.
void eisa_text_line(const std::string& key, const std::vector<Token>& t, Description& d) {
    ArrayDescription& ad = d.arrays;
    if (t.size() != 2 || !t[1].quoted) fail("usage: " + key + " \"text\"");
    (key == "eisa-rom-date" ? ad.rom_date : ad.product_id) = t[1].text;
}

void rom_bytes_line(const std::string&, const std::vector<Token>& t, Description& d) {
    ArrayDescription& ad = d.arrays;
    if (t.size() < 3) fail("usage: rom-bytes <address> <bytes>");
    const uint32_t at = uint32_t(number(t[1].text, 0xFFFFF, "address"));
    std::vector<uint8_t> bytes = byte_list(t, 2);
    // The end is exclusive: one byte at FFFFFh passes, two there would reach 100001h and fail.
    if (at < 0xC0000 || at + bytes.size() > 0x100000) fail("rom-bytes lie in C0000h-FFFFFh");
    // Kept in the order of the lines and written in that order by wire, so where two lines overlap
    // the later one wins.
    ad.rom_bytes.emplace_back(at, std::move(bytes));
}

constexpr LineParser kLines[] = {
    {"array-controller", array_controller_line},
    {"array-fault", array_fault_line},
    {"eisa-slot", eisa_slot_line},
    {"eisa-variable", eisa_variable_line},
    {"eisa-rom-date", eisa_text_line},
    {"eisa-product-id", eisa_text_line},
    {"rom-bytes", rom_bytes_line},
};

// After the ROM image, whose areas the ROM bytes overwrite.
bool wire(const MachineBuild& b) {
    // Both steps dereference m.mem, so the machine's memory must exist before this runs. The
    // controllers are made even when none is described, leaving an empty set.
    MachineModels& m = b.models;
    for (const auto& [at, bytes] : b.d.arrays.rom_bytes) m.mem->write(at, bytes.data(), bytes.size());
    m.arrays = std::make_unique<ArrayControllers>(b.d.arrays, *m.mem, m.ports);
    return true;
}

}  // namespace

constinit const DeviceTable kArrayDevice{kLines, wire};

}  // namespace sim
