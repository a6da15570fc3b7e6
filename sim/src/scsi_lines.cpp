// The SCSI lines (scsi-adapter, scsi-unit, scsi-fault) and the adapters
// with their units behind the storage port's back end.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// "a:b:t:l" in decimal: adapter, bus, target, lun.
void scsi_address(const std::string& s, uint8_t* a, uint8_t* b, uint8_t* t, uint8_t* l) {
    uint8_t* parts[] = {a, b, t, l};
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t colon = s.find(':', start);
        // The first three parts must end in a colon and the last must not have one, so 0:1:4 and
        // 0:1:4:0:2 both fail while 0:1:4:0 passes.
        if ((i < 3) != (colon != std::string::npos)) fail("bad SCSI address '" + s + "' (adapter:bus:target:lun)");
        std::string part = s.substr(start, i < 3 ? colon - start : std::string::npos);
        *parts[i] = static_cast<uint8_t>(number(part, 255, "SCSI address part"));
        // After the last part colon is npos and this wraps to 0, which has no effect because the
        // loop ends there.
        start = colon + 1;
    }
}

// Returns a reference into d.scsi.units so the caller can change the unit in place; do not hold it
// across a push_back, which may move the units. With no match it ends in fail, which must not come
// back because no return statement follows.
ScsiUnitDesc& scsi_unit_at(Description& d, const std::string& where) {
    uint8_t a, b, t, l;
    scsi_address(where, &a, &b, &t, &l);
    for (auto& u : d.scsi.units)
        if (u.adapter == a && u.bus == b && u.target == t && u.lun == l) return u;
    fail("no SCSI unit " + where + " declared before this line");
}

void scsi_adapter_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 2) fail("usage: scsi-adapter <number> [buses=<n>] [array=yes|no]");
    ScsiAdapterDesc a;
    a.number = static_cast<uint8_t>(number(t[1].text, 7, "adapter number"));
    // Units refer to an adapter by its index in d.scsi.adapters, so the number has to equal the
    // position it is about to get: the first line must say 0, the next 1.
    if (a.number != d.scsi.adapters.size())
        fail("SCSI adapters are numbered from 0 in order; this one would be " + std::to_string(d.scsi.adapters.size()));
    auto at = attributes(t, 2, {"buses", "array"});
    if (at.count("buses")) a.buses = static_cast<unsigned>(number(at["buses"], 32, "bus count"));
    if (a.buses == 0) fail("an adapter has at least one bus");
    if (at.count("array")) a.array = yes_no(at["array"]);
    d.scsi.adapters.push_back(a);
}

// Parses one unit: the address is checked against the adapters and units read so far, then come
// the identity texts and the optional keys. The unit is added at the very end, after the checks,
// and its adapter line must come before it.
void scsi_unit_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() < 6 || !t[3].quoted || !t[4].quoted || !t[5].quoted)
        fail("usage: scsi-unit <a:b:t:l> <kind> \"vendor\" \"product\" \"revision\" [\"serial\"] [key=value...]");
    ScsiUnitDesc u;
    scsi_address(t[1].text, &u.adapter, &u.bus, &u.target, &u.lun);
    // This test must come before the next line, which indexes the adapters with u.adapter.
    if (u.adapter >= d.scsi.adapters.size()) fail("no SCSI adapter " + std::to_string(u.adapter) + " declared before this line");
    if (u.bus >= d.scsi.adapters[u.adapter].buses) fail("adapter " + std::to_string(u.adapter) + " has no bus " + std::to_string(u.bus));
    // The full address identifies a unit. scsi_unit_at returns the first match, so a second unit
    // at the same address could not be reached by a fault line.
    for (const auto& o : d.scsi.units)
        if (o.adapter == u.adapter && o.bus == u.bus && o.target == u.target && o.lun == u.lun)
            fail("SCSI unit " + t[1].text + " declared twice");
    u.kind = lower(t[2].text);
    if (!scsi_target_kind_known(u.kind)) fail("unknown SCSI unit kind '" + t[2].text + "' (" + scsi_target_kinds() + ")");
    u.vendor = t[3].text;
    u.product = t[4].text;
    u.revision = t[5].text;
    size_t first = 6;
    // The serial is optional and recognised by its quotes; when it is present the key=value words
    // start at token 7 instead of 6.
    if (t.size() > 6 && t[6].quoted) u.serial = t[first++].text;
    for (const std::string* text : {&u.vendor, &u.product, &u.revision, &u.serial})
        if (text->find('\0') != std::string::npos) fail("a SCSI identity text cannot hold a zero byte");
    auto at = attributes(t, first, {"blocks", "block-size", "type", "removable", "claimed", "inquiry-length",
                                    "behind", "write-protected", "medium", "slots", "occupied", "i2c",
                                    "self-test-seconds",
                                    "disc", "tracks", "written", "closed", "tape-controller", "tape-block", "storage",
                                    "ports", "tapes", "drive-ids", "attached", "records", "tones", "label",
                                    "drive-id-form"});
    if (at.count("records")) u.tape_records = static_cast<uint32_t>(number(at["records"], 1u << 20, "record count"));
    if (at.count("tape-controller")) u.tape_controller = yes_no(at["tape-controller"]);
    if (at.count("tape-block")) u.tape_block = static_cast<uint32_t>(number(at["tape-block"], 0xFFFFFF, "tape block length"));
    if (at.count("storage")) u.storage_slots = static_cast<unsigned>(number(at["storage"], 255, "storage element count"));
    if (at.count("ports")) u.ports = static_cast<unsigned>(number(at["ports"], 16, "import/export element count"));
    if (at.count("tapes")) u.tapes = static_cast<unsigned>(number(at["tapes"], 255, "cartridge count"));
    // Stands outside the ifs, so a line that gives one of the two keys is checked against the
    // other's default. ChangerTarget puts the cartridges into the first slots, one in each.
    if (u.tapes > u.storage_slots) fail("more cartridges than storage slots");
    if (at.count("drive-ids")) {
        const std::string& list = at["drive-ids"];
        // Splits the list at commas. start may equal the list size, so A,B gives two names and a
        // trailing comma adds an empty third one.
        for (size_t start = 0; start <= list.size();) {
            const size_t comma = list.find(',', start);
            u.drive_ids.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (u.drive_ids.size() > 16) fail("a changer has at most 16 drives");
    }
    if (at.count("drive-id-form")) {
        if (at["drive-id-form"] != "t10") fail("drive-id-form=t10");
        u.t10_drive_ids = true;
    }
    if (at.count("attached")) {
        const std::string& list = at["attached"];
        for (size_t start = 0; start <= list.size();) {
            const size_t comma = list.find(',', start);
            u.attached_luns.push_back(static_cast<uint8_t>(number(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start), 7, "LUN")));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // The bound 0xFFFF matches the two bytes that the disk's control mode page has for the time.
    if (at.count("self-test-seconds")) u.self_test_seconds = static_cast<uint32_t>(number(at["self-test-seconds"], 0xFFFF, "seconds"));
    if (at.count("blocks")) u.blocks = number(at["blocks"], 0xFFFFFFFFull, "block count");
    if (at.count("block-size")) {
        u.block_size = static_cast<uint32_t>(number(at["block-size"], 65536, "block size"));
        // Masking a number with itself minus one clears its lowest set bit, so the result is zero
        // for a power of two: 4096 & 4095 is 0, while 768 & 767 leaves 512.
        if (u.block_size < 256 || (u.block_size & (u.block_size - 1))) fail("a block size is a power of two from 256");
    }
    if (at.count("type")) u.type = static_cast<uint8_t>(number(at["type"], 0xFF, "peripheral byte"));
    if (at.count("removable")) u.removable = yes_no(at["removable"]);
    if (at.count("claimed")) u.claimed = yes_no(at["claimed"]);
    if (at.count("inquiry-length")) u.inquiry_length = static_cast<unsigned>(number(at["inquiry-length"], 255, "INQUIRY length"));
    if (at.count("behind")) {
        if (lower(at["behind"]) != "array") fail("behind=array is the only place a unit hides");
        if (!d.scsi.adapters[u.adapter].array) fail("adapter " + std::to_string(u.adapter) + " is no array controller (array=yes)");
        u.behind_array = true;
    }
    if (at.count("write-protected")) u.write_protected = yes_no(at["write-protected"]);
    if (at.count("medium")) u.medium = yes_no(at["medium"]);
    if (at.count("disc")) {
        u.disc = lower(at["disc"]);
        if (!optical_disc_known(u.disc)) fail("unknown disc '" + at["disc"] + "' (" + optical_discs() + ")");
    }
    if (at.count("tracks")) {
        u.tracks = static_cast<unsigned>(number(at["tracks"], 99, "track count"));
        if (u.tracks < 2) fail("an audio or mixed disc has 2 to 99 tracks");
    }
    if (at.count("tones")) {
        const std::string& list = at["tones"];
        for (size_t start = 0; start <= list.size();) {
            const size_t comma = list.find(',', start);
            u.tones.push_back(static_cast<uint32_t>(number(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start), 20000, "tone (Hz)")));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (u.tones.size() > 99) fail("a disc has at most 99 tracks");
    }
    if (at.count("label")) {
        u.label = at["label"];
        if (u.label.empty() || u.label.size() > 32) fail("a volume label has 1 to 32 characters");
    }
    if (at.count("written")) u.written = number(at["written"], 0xFFFFFFFFull, "block count");
    if (at.count("closed")) u.closed = yes_no(at["closed"]);
    if (at.count("slots")) u.slots = static_cast<unsigned>(number(at["slots"], 7, "slot count"));
    if (at.count("occupied")) u.occupied = static_cast<unsigned>(number(at["occupied"], 7, "occupied slot count"));
    if (at.count("i2c")) {
        std::string list = at["i2c"];
        size_t start = 0;
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // Addresses are written as bare hex digits; the 0x prefix is added so that 50 is read
            // as 0x50.
            uint8_t addr = static_cast<uint8_t>(number("0x" + item, 0xFF, "I2C address"));
            if (addr == 0) fail("I2C address 0 is no device");
            u.i2c_devices.push_back(addr);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    d.scsi.units.push_back(u);
}

// Adds one fault to a unit declared earlier, with a single key=value word per line. Further lines
// for the same unit add to the sets and to the sense list, while single values, such as not-ready
// or self-test, are replaced.
void scsi_fault_line(const std::string&, const std::vector<Token>& t, Description& d) {
    if (t.size() != 3) fail("usage: scsi-fault <a:b:t:l> bad-block=<lba>|protected-block=<lba>|not-ready=<commands>|sense=<op>:<key>/<asc>/<ascq>|hang=<op>|write-fault=<lba>|lost-write=<lba>|gate=refuse|self-test=<status>|grown-defects=<n>|stuck-nvram=<offset>|move=never|element-length=<n>");
    ScsiUnitDesc& u = scsi_unit_at(d, t[1].text);
    auto at = attributes(t, 2, {"bad-block", "protected-block", "not-ready", "sense", "hang", "write-fault", "lost-write", "gate",
                               "self-test", "grown-defects", "stuck-nvram", "move", "element-length"});
    if (at.count("stuck-nvram")) u.stuck_nvram.insert(static_cast<uint8_t>(number(at["stuck-nvram"], 255, "NVRAM offset")));
    if (at.count("move")) {
        if (at["move"] != "never") fail("move=never");
        u.move_never_ends = true;
    }
    // This changes just the descriptor length that the changer states in its page headers; the
    // descriptors keep their computed size.
    if (at.count("element-length")) u.element_length = static_cast<uint16_t>(number(at["element-length"], 0xFFFF, "descriptor length"));
    // Status 15 is special in the disk: its self-test does not finish and its progress stops at 50
    // percent.
    if (at.count("self-test")) u.self_test_result = static_cast<uint8_t>(number(at["self-test"], 15, "self-test status"));
    // 8191 entries of 8 bytes make 65528; one more would not fit the two-byte length of the disk's
    // defect list.
    if (at.count("grown-defects")) u.grown_defects = static_cast<uint32_t>(number(at["grown-defects"], 8191, "defect count"));
    if (at.count("write-fault")) u.write_faults.insert(number(at["write-fault"], 0xFFFFFFFFull, "block address"));
    // On the disk a lost write reports success and leaves the block's old content, whereas a write
    // fault ends the command with a medium error.
    if (at.count("lost-write")) u.lost_writes.insert(number(at["lost-write"], 0xFFFFFFFFull, "block address"));
    if (at.count("gate")) {
        if (at["gate"] != "refuse") fail("gate=refuse");
        u.gate_refuses = true;
    }
    if (at.count("bad-block")) u.bad_blocks.insert(number(at["bad-block"], 0xFFFFFFFFull, "block address"));
    if (at.count("protected-block"))
        u.protected_blocks.insert(number(at["protected-block"], 0xFFFFFFFFull, "block address"));
    if (at.count("not-ready")) u.not_ready = static_cast<uint32_t>(number(at["not-ready"], 0xFFFFFF, "command count"));
    if (at.count("hang")) u.hang.insert(hex_byte(at["hang"]));
    if (at.count("sense")) {
        const std::string& v = at["sense"];
        // For 28:3/11/00 the colon is at 2 and the slashes at 4 and 7, giving opcode 28, key 3,
        // asc 11 and ascq 00. Equal s1 and s2 mean there is a single slash, and s1 below colon
        // means a slash inside the opcode part; both are refused.
        size_t colon = v.find(':'), s1 = v.find('/'), s2 = v.rfind('/');
        if (colon == std::string::npos || s1 == std::string::npos || s1 == s2 || s1 < colon)
            fail("sense=<opcode>:<key>/<asc>/<ascq>, in hex");
        ScsiSenseFault f;
        f.opcode = hex_byte(v.substr(0, colon));
        f.key = hex_byte(v.substr(colon + 1, s1 - colon - 1));
        f.asc = hex_byte(v.substr(s1 + 1, s2 - s1 - 1));
        f.ascq = hex_byte(v.substr(s2 + 1));
        if (f.key > 0x0F) fail("a sense key is 0 to F");
        u.sense.push_back(f);
    }
}

// Maps the first word of a line to its parser; a new kind of line needs an entry here.
constexpr LineParser kLines[] = {
    {"scsi-adapter", scsi_adapter_line},
    {"scsi-unit", scsi_unit_line},
    {"scsi-fault", scsi_fault_line},
};

// Builds the bus from the description, so the lines have to be parsed before this runs.
bool wire(const MachineBuild& b) {
    b.models.scsi = std::make_unique<ScsiBus>(b.d.scsi, b.machine.lock());
    return true;
}

}  // namespace

// constinit demands compile-time initialisation, so the table can be used before dynamic
// initialisers have run.
constinit const DeviceTable kScsiDevice{kLines, wire};

}  // namespace sim
