#include "sim/description.h"

#include <cctype>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "sim/fc_loop.h"
#include "sim/scsi_target.h"

namespace sim {

namespace {

struct Token {
    std::string text;
    bool quoted = false;
};

class ParseError {
public:
    explicit ParseError(std::string m) : message(std::move(m)) {}
    std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw ParseError(message); }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Splits a line into words and "quoted texts" (escapes \\ \" \n \t \xHH);
// '#' outside quotes starts a comment.
std::vector<Token> tokenize(const std::string& line) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
        if (c == '#') break;
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') { closed = true; break; }
                if (d != '\\') { t.text += d; continue; }
                if (i >= line.size()) fail("unfinished escape in a quoted text");
                char e = line[i++];
                switch (e) {
                case '\\': t.text += '\\'; break;
                case '"': t.text += '"'; break;
                case 'n': t.text += '\n'; break;
                case 't': t.text += '\t'; break;
                case 'x': {
                    int h = i < line.size() ? hex_digit(line[i]) : -1;
                    int l = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
                    if (h < 0 || l < 0) fail("\\x needs two hex digits");
                    t.text += static_cast<char>(h * 16 + l);
                    i += 2;
                    break;
                }
                default: fail(std::string("unknown escape \\") + e);
                }
            }
            if (!closed) fail("quoted text without its closing quote");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') t.text += line[i++];
        }
        out.push_back(std::move(t));
    }
    return out;
}

uint64_t number(const std::string& s, uint64_t max, const char* what) {
    if (s.empty()) fail(std::string("missing ") + what);
    uint64_t v = 0;
    size_t i = 0;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) { base = 16; i = 2; }
    if (i >= s.size()) fail(std::string("bad ") + what + " '" + s + "'");
    for (; i < s.size(); ++i) {
        int d = base == 16 ? hex_digit(s[i]) : (std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : -1);
        if (d < 0) fail(std::string("bad ") + what + " '" + s + "'");
        // A digit above the maximum would wrap the bound below.
        if (static_cast<uint64_t>(d) > max || v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            fail(std::string(what) + " '" + s + "' is out of range");
        v = v * base + static_cast<uint64_t>(d);
    }
    return v;
}

uint8_t hex_byte(const std::string& s) {
    std::string t = s;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 2) fail("bad byte '" + s + "' (two hex digits)");
    int v = 0;
    for (char c : t) {
        int d = hex_digit(c);
        if (d < 0) fail("bad byte '" + s + "' (two hex digits)");
        v = v * 16 + d;
    }
    return static_cast<uint8_t>(v);
}

// Hex bytes from tokens[first..]; "N*xx" repeats a byte N times.
std::vector<uint8_t> byte_list(const std::vector<Token>& t, size_t first, size_t limit = 0x10000) {
    std::vector<uint8_t> out;
    for (size_t i = first; i < t.size(); ++i) {
        const std::string& s = t[i].text;
        size_t star = s.find('*');
        if (t[i].quoted) {
            out.insert(out.end(), s.begin(), s.end());
        } else if (star != std::string::npos) {
            uint64_t n = number(s.substr(0, star), limit, "repeat count");
            uint8_t b = hex_byte(s.substr(star + 1));
            out.insert(out.end(), static_cast<size_t>(n), b);
        } else {
            out.push_back(hex_byte(s));
        }
        if (out.size() > limit) fail("too many bytes");
    }
    return out;
}

bool yes_no(const std::string& s) {
    std::string l = lower(s);
    if (l == "yes" || l == "on") return true;
    if (l == "no" || l == "off") return false;
    fail("expected yes or no, not '" + s + "'");
}

void need(const std::vector<Token>& t, size_t min, size_t max, const char* usage) {
    if (t.size() < min || t.size() > max) fail(std::string("usage: ") + usage);
}

// "bb:dd.f" in hex, as lspci writes it.
void location(const std::string& s, uint8_t* bus, uint8_t* dev, uint8_t* fn, bool with_fn) {
    size_t colon = s.find(':');
    size_t dot = s.find('.');
    if (colon == std::string::npos || (with_fn ? dot == std::string::npos || dot < colon : dot != std::string::npos))
        fail("bad location '" + s + (with_fn ? "' (bus:device.function, in hex)" : "' (bus:device, in hex)"));
    auto hex = [&](const std::string& part, unsigned max) {
        return static_cast<uint8_t>(number("0x" + part, max, "location"));
    };
    *bus = hex(s.substr(0, colon), 0xFF);
    *dev = hex(with_fn ? s.substr(colon + 1, dot - colon - 1) : s.substr(colon + 1), 0x1F);
    if (with_fn) *fn = hex(s.substr(dot + 1), 7);
}

uint32_t size_value(const std::string& s) {
    if (s.empty()) fail("missing size");
    uint64_t mul = 1;
    std::string digits = s;
    char last = static_cast<char>(std::toupper(static_cast<unsigned char>(s.back())));
    if (last == 'K' || last == 'M') {
        mul = last == 'K' ? 1024 : 1024 * 1024;
        digits = s.substr(0, s.size() - 1);
    }
    uint64_t v = number(digits, 0xFFFFFFFFull, "size") * mul;
    if (v > 0xFFFFFFFFull) fail("size '" + s + "' is out of range");
    return static_cast<uint32_t>(v);
}

// The physical address of a memory cell: 4-byte aligned, above the first
// MiB (which holds the firmware's areas).
uint32_t cell_address(const std::string& s) {
    const auto a = static_cast<uint32_t>(number(s, 0xFFFFFFFCull, "address"));
    if (a & 3) fail("'" + s + "' is not the address of a cell (a multiple of 4)");
    if (a < 0x100000) fail("'" + s + "' lies in the first MiB, which holds the firmware's areas");
    return a;
}

// key=value words after the fixed ones.
std::map<std::string, std::string> attributes(const std::vector<Token>& t, size_t first,
                                              std::initializer_list<const char*> known) {
    std::map<std::string, std::string> out;
    for (size_t i = first; i < t.size(); ++i) {
        size_t eq = t[i].text.find('=');
        if (t[i].quoted || eq == std::string::npos) fail("expected key=value, not '" + t[i].text + "'");
        std::string key = lower(t[i].text.substr(0, eq));
        bool ok = false;
        for (const char* k : known) ok = ok || key == k;
        if (!ok) fail("unknown key '" + key + "'");
        if (out.count(key)) fail("key '" + key + "' given twice");
        out[key] = t[i].text.substr(eq + 1);
    }
    return out;
}

uint32_t eisa_id(const std::string& s) {
    // "PNP0C01": three letters, four hex digits, stored compressed.
    if (s.size() != 7) fail("bad device id '" + s + "' (three letters and four hex digits)");
    uint32_t letters = 0;
    for (int i = 0; i < 3; ++i) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
        if (c < 'A' || c > 'Z') fail("bad device id '" + s + "'");
        letters = letters << 5 | static_cast<uint32_t>(c - 'A' + 1);
    }
    uint32_t product = static_cast<uint32_t>(number("0x" + s.substr(3), 0xFFFF, "device id"));
    // Byte order as stored: the letters big-endian in the first two bytes,
    // then the product number big-endian.
    return (letters >> 8 & 0xFF) | (letters & 0xFF) << 8 | (product >> 8 & 0xFF) << 16 | (product & 0xFF) << 24;
}

PciFunctionDesc& pci_at(Description& d, const std::string& where) {
    uint8_t b, dv, f;
    location(where, &b, &dv, &f, true);
    for (auto& p : d.pci)
        if (p.bus == b && p.dev == dv && p.fn == f) return p;
    fail("no pci function " + where + " declared before this line");
}

void put(std::vector<uint8_t>& v, size_t offset, uint64_t value, unsigned width) {
    if (v.size() < offset + width) v.resize(offset + width, 0);
    for (unsigned i = 0; i < width; ++i) v[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// "a:b:t:l" in decimal: adapter, bus, target, lun.
void scsi_address(const std::string& s, uint8_t* a, uint8_t* b, uint8_t* t, uint8_t* l) {
    uint8_t* parts[] = {a, b, t, l};
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t colon = s.find(':', start);
        if ((i < 3) != (colon != std::string::npos)) fail("bad SCSI address '" + s + "' (adapter:bus:target:lun)");
        std::string part = s.substr(start, i < 3 ? colon - start : std::string::npos);
        *parts[i] = static_cast<uint8_t>(number(part, 255, "SCSI address part"));
        start = colon + 1;
    }
}

// The power lines: ac, battery, battery-bios.
void parse_power(const std::string& key, const std::vector<Token>& t, Description& d) {
    PowerDescription& p = d.power;
    if (key == "printer") {
        if (t.size() < 2)
            fail("usage: printer <name> [dpi=<x>] [y-dpi=<y>] [port=<text>] [driver=<text>] [version=<n>] "
                 "[default=yes] [color=yes] [duplex=<0-3>] [collate=yes] [copies=<n>] [scale=<n>] "
                 "[orientation=portrait|landscape] [paper=<n>] [settings=no] [formats=pdf,ps|pdf|ps|none] "
                 "[jobs=refused] [documents=refused]");
        PrinterDesc pr;
        plat::PrinterInfo& i = pr.info;
        i.name = t[1].text;
        i.x_dpi = i.y_dpi = 600;
        i.port = "LPT1:";
        i.driver = "Vastel LaserPrint";
        auto at = attributes(t, 2, {"dpi", "y-dpi", "port", "driver", "version", "default", "color", "duplex", "collate",
                                    "copies", "scale", "orientation", "paper", "settings", "formats", "jobs",
                                    "documents"});
        if (at.count("dpi")) i.x_dpi = i.y_dpi = int32_t(number(at["dpi"], 9600, "dpi"));
        if (at.count("y-dpi")) i.y_dpi = int32_t(number(at["y-dpi"], 9600, "dpi"));
        if (at.count("port")) i.port = at["port"];
        if (at.count("driver")) i.driver = at["driver"];
        if (at.count("version")) i.driver_version = int32_t(number(at["version"], 0x7FFFFFFF, "version"));
        if (at.count("default")) i.is_default = yes_no(at["default"]);
        if (at.count("color")) i.color = yes_no(at["color"]);
        if (at.count("duplex")) i.duplex = int32_t(number(at["duplex"], 9, "duplex"));
        if (at.count("collate")) i.collate = yes_no(at["collate"]);
        if (at.count("copies")) i.copies = int32_t(number(at["copies"], 9999, "copies"));
        if (at.count("scale")) i.scale = int32_t(number(at["scale"], 400, "scale"));
        if (at.count("orientation")) i.orientation = lower(at["orientation"]) == "landscape" ? 2 : 1;
        if (at.count("paper")) i.paper_size = int32_t(number(at["paper"], 255, "paper"));
        if (at.count("settings")) i.has_settings = yes_no(at["settings"]);
        if (at.count("formats")) {
            // The document formats the queue takes, by short name.
            i.formats.clear();
            const std::string list = lower(at["formats"]);
            for (size_t from = 0; from <= list.size();) {
                const size_t comma = std::min(list.find(',', from), list.size());
                const std::string f = list.substr(from, comma - from);
                if (f == "pdf") i.formats.push_back(plat::kFormatPdf);
                else if (f == "ps") i.formats.push_back(plat::kFormatPostScript);
                else if (f != "none") fail("printer formats: pdf, ps or none, not \"" + f + "\"");
                from = comma + 1;
            }
        }
        if (at.count("jobs")) pr.refuse_jobs = lower(at["jobs"]) == "refused";
        if (at.count("documents")) pr.refuse_documents = lower(at["documents"]) == "refused";
        p.printers.push_back(pr);
    } else if (key == "print-jobs") {
        if (t.size() != 2) fail("usage: print-jobs <folder>");
        p.print_jobs = t[1].text;
    } else if (key == "ac") {
        if (t.size() != 2) fail("usage: ac on|off");
        const std::string v = lower(t[1].text);
        if (v != "on" && v != "off") fail("usage: ac on|off");
        p.ac = v == "on";
    } else if (key == "battery-bios") {
        const std::string v = t.size() == 2 ? lower(t[1].text) : "";
        if (v == "maker") p.bios = BatteryBios::maker;
        else if (v == "none") p.bios = BatteryBios::none;
        else if (v == "silent") p.bios = BatteryBios::silent;
        else fail("usage: battery-bios maker|none|silent");
    } else {
        if (t.size() < 2)
            fail("usage: battery <position 0-7> [charge=<percent>] [rate=<percent a minute>] [chemistry=<text>] "
                 "[design=<mWh>] [maker=] [model=] [serial=] [failed=yes] [calibrate=yes] [no-charge=yes]");
        BatteryDesc b;
        b.position = static_cast<int>(number(t[1].text, 7, "battery position"));
        auto at = attributes(t, 2, {"charge", "rate", "chemistry", "design", "maker", "model", "serial", "failed",
                                    "calibrate", "no-charge"});
        if (at.count("charge")) b.charge = double(number(at["charge"], 100, "charge"));
        if (at.count("rate")) b.rate = double(number(at["rate"], 100, "rate"));
        if (at.count("chemistry")) {
            b.chemistry = at["chemistry"];
            if (b.chemistry.size() > 4) fail("a chemistry has at most 4 characters");
        }
        if (at.count("design")) b.designed_mwh = static_cast<uint32_t>(number(at["design"], 0xFFFFFFFFu, "design"));
        if (at.count("maker")) b.maker = at["maker"];
        if (at.count("model")) b.model = at["model"];
        if (at.count("serial")) b.serial = at["serial"];
        if (at.count("failed")) b.failed = yes_no(at["failed"]);
        if (at.count("calibrate")) b.calibrate = yes_no(at["calibrate"]);
        if (at.count("no-charge")) b.no_charge = yes_no(at["no-charge"]);
        for (const BatteryDesc& q : p.batteries)
            if (q.position == b.position) fail("that battery position is described already");
        p.batteries.push_back(b);
    }
}

// The parallel lines: lpt, lpt-fault, lpt-board.
void parse_lpt(const std::string& key, const std::vector<Token>& t, Description& d) {
    LptDescription& l = d.lpt;
    auto base_of = [&](const char* usage) {
        if (t.size() < 2) fail(std::string("usage: ") + usage);
        const auto b = static_cast<uint16_t>(number(t[1].text, 0xFBFF, "port"));
        if (b != 0x278 && b != 0x378 && b != 0x3BC) fail("a parallel port lies at 278h, 378h or 3BCh");
        return b;
    };
    auto bit_of = [&](const std::string& s) { return static_cast<int>(number(s, 7, "line")); };
    if (key == "lpt") {
        const char* usage = "lpt <base> [plug=none|loopback|plux537|plux901] [busy=yes|no] [control-copy=yes|no]";
        LptDesc p;
        p.base = base_of(usage);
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
        for (auto& q : l.ports)
            if (q.base == p.base) {
                q = p;
                return;
            }
        if (l.ports.size() == 3) fail("a machine has at most three parallel ports");
        l.ports.push_back(p);
    } else if (key == "lpt-fault") {
        const char* usage =
            "lpt-fault <base> data-stuck=<bit>:<0|1> data-short=<bit> status-stuck=<bit>:<0|1> "
            "control-stuck=<bit>:<0|1> open-line=<status bit> status-short=<bit>:<bit> status-data-short=<bit>:<bit> "
            "fixture=<function>";
        const uint16_t b = base_of(usage);
        LptDesc* p = nullptr;
        for (auto& q : l.ports)
            if (q.base == b) p = &q;
        if (!p) fail("the lpt line of that port comes first");
        auto at = attributes(t, 2, {"data-stuck", "data-short", "status-stuck", "control-stuck", "open-line",
                                    "status-short", "status-data-short", "fixture"});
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
        if (at.count("data-short")) p->data_low |= static_cast<uint8_t>(1 << bit_of(at["data-short"]));
        if (at.count("open-line")) p->open_status |= static_cast<uint8_t>(1 << bit_of(at["open-line"]));
        for (const char* name : {"status-short", "status-data-short"}) {
            if (!at.count(name)) continue;
            const std::string& v = at[name];
            const size_t colon = v.find(':');
            if (colon == std::string::npos) fail(std::string(name) + " takes <bit>:<bit>");
            (name[7] == 's' ? p->status_shorts : p->status_data_shorts)
                .emplace_back(bit_of(v.substr(0, colon)), bit_of(v.substr(colon + 1)));
        }
        if (at.count("fixture")) {
            const std::string v = lower(at["fixture"]);
            static const char* const kFunctions[] = {"standard", "enhanced", "extended", "toggle",
                                                     "mirror",   "nibbles",  "bidirectional"};
            bool known = false;
            for (const char* f : kFunctions) known = known || v == f;
            if (!known) fail("fixture is standard, enhanced, extended, toggle, mirror, nibbles or bidirectional");
            p->fixture_fault = v;
        }
    } else {
        auto at = attributes(t, 1, {"cable"});
        l.board = true;
        l.cable = at.count("cable") && yes_no(at["cable"]);
    }
}

// The loop of a Fibre Channel port (made when first named), refusing a
// second port with the same id.
FcLoopDesc& fc_port_known(Description& d, unsigned loop, uint32_t id) {
    if (d.fc_loops.size() <= loop) d.fc_loops.resize(loop + 1);
    FcLoopDesc& l = d.fc_loops[loop];
    if (id <= 0xFF ? id == 0 || !fc_loop_address(uint8_t(id)) : false)
        fail("a port id is an arbitrated-loop address (01h-EFh, one of the 127) or an address behind the fabric");
    for (const FcPortDesc& p : l.ports)
        if (p.id == id) fail("two ports with one id on a loop");
    for (const ArrayControllerDesc& c : d.arrays.controllers)
        if (c.exchange == ArrayControllerDesc::Exchange::fibre && c.loop == loop && c.port == id)
            fail("two ports with one id on a loop");
    return l;
}

// fc-loop and fc-port lines. False for any other line.
bool parse_fc(const std::string& key, const std::vector<Token>& t, Description& d) {
    if (key == "fc-loop") {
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
            d.fc_loops[n].fabric = uint16_t(domain << 8 | area);
        }
        return true;
    }
    if (key != "fc-port") return false;
    const char* usage = "usage: fc-port <loop> <id> disk|initiator [\"vendor\" \"product\" \"revision\"] [key=value...]";
    if (t.size() < 4) fail(usage);
    FcPortDesc p;
    const unsigned loop = unsigned(number(t[1].text, 7, "loop number"));
    p.id = uint32_t(number(t[2].text, 0xFFFFEF, "port id"));
    FcLoopDesc& l = fc_port_known(d, loop, p.id);
    const std::string kind = lower(t[3].text);
    if (kind == "initiator") p.kind = FcPortDesc::Kind::initiator;
    else if (kind != "disk") fail(usage);
    size_t first = 4;
    p.unit.kind = "disk";
    p.unit.vendor = "VASTEL", p.unit.product = "FC DISK", p.unit.revision = "1.00";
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
    l.ports.push_back(p);
    return true;
}

// A Fibre Channel chip line: fc-chip. False for any other line.
bool parse_fc_chip(const std::string& key, const std::vector<Token>& t, Description& d) {
    if (key != "fc-chip") return false;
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
    if ((c.io1 & 0xFF) || (c.io2 & 0xFF) || c.io1 == c.io2) fail("fc-chip windows are two different 256-port blocks");
    if (a.count("alpa")) c.alpa = uint8_t(number(a["alpa"], 0xEF, "loop address"));
    if (a.count("eeprom")) c.eeprom = lower(a["eeprom"]) != "no";
    if (a.count("node-name")) {
        const std::string v = a["node-name"];
        if (v.size() != 16) fail("node-name= is 16 hexadecimal digits");
        for (int i = 0; i < 8; ++i) c.node_name[i] = uint8_t(number("0x" + v.substr(2 * i, 2), 0xFF, "node name"));
    }
    if (a.count("link-errors")) {
        std::string v = a["link-errors"];
        for (int i = 0; i < 3; ++i) {
            const size_t comma = v.find(',');
            if ((i < 2) != (comma != std::string::npos)) fail("link-errors=<a>,<b>,<c>");
            c.link_errors[i] = uint32_t(number(v.substr(0, comma), 0xFFFFFF, "link error count"));
            v = comma == std::string::npos ? "" : v.substr(comma + 1);
        }
    }
    if (a.count("fault")) {
        const std::string v = lower(a["fault"]);
        if (v == "none") c.fault = FcChipDesc::Fault::none;
        else if (v == "reset") c.fault = FcChipDesc::Fault::reset;
        else if (v == "stall") c.fault = FcChipDesc::Fault::stall;
        else if (v == "storm") c.fault = FcChipDesc::Fault::storm;
        else fail("fault=none|reset|stall|storm");
    }
    if (a.count("loop")) {
        c.loop = int(number(a["loop"], 7, "loop"));
        for (const FcChipDesc& other : d.fc_chips)
            if (other.loop == c.loop) fail("fc-chip: loop " + a["loop"] + " already has a chip");
        if (d.fc_loops.size() <= size_t(c.loop)) d.fc_loops.resize(size_t(c.loop) + 1);
    }
    d.fc_chips.push_back(c);
    return true;
}

// The drive-array lines: array-controller, array-fault, eisa-slot,
// eisa-variable, eisa-rom-date, eisa-product-id, rom-bytes. False for any
// other line.
bool parse_arrays(const std::string& key, const std::vector<Token>& t, Description& d) {
    ArrayDescription& ad = d.arrays;
    auto pair_of = [](const std::string& v, const char* what) {
        size_t colon = v.find(':');
        if (colon == std::string::npos) fail(std::string(what) + " is <a>:<b>");
        return std::pair{number(v.substr(0, colon), 0xFF, what), number(v.substr(colon + 1), 0xFFFFFFFF, what)};
    };
    if (key == "array-controller") {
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
        const char* where = kind == "eisa" ? "slot" : kind == "pci-ports" ? "io" : kind == "fibre" ? "port" : "address";
        if (!a.count(where)) fail("array-controller " + kind + " needs " + where + "=");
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
            for (size_t at = 0; at <= list.size();) {
                size_t comma = std::min(list.find(',', at), list.size());
                auto [bus, target] = pair_of(list.substr(at, comma - at), "a physical drive");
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
        if (a.count("status")) c.status = int(number(a["status"], 0xFF, "status byte"));
        if (a.count("board")) c.board = uint32_t(number(a["board"], 0xFFFFFFFFu, "board id"));
        if (a.count("firmware")) {
            c.firmware = a["firmware"];
            if (c.firmware.empty() || c.firmware.size() > 4) fail("firmware= is 1-4 characters");
        }
        if (a.count("fault-tolerance")) c.fault_tolerance = uint8_t(number(a["fault-tolerance"], 0xFF, "fault tolerance"));
        if (a.count("state")) c.state = uint8_t(number(a["state"], 0xFF, "drive state"));
        ad.controllers.push_back(c);
    } else if (key == "array-fault") {
        if (t.size() < 3) fail("usage: array-fault <n> bad-block=<drive>:<block> | physical-bad-block=<bus>:<target>:<block>");
        const size_t n = size_t(number(t[1].text, 0xFF, "controller number"));
        if (n >= ad.controllers.size()) fail("array-fault names a controller not declared before it");
        auto a = attributes(t, 2, {"bad-block", "physical-bad-block"});
        if (a.count("bad-block")) {
            auto [drive, block] = pair_of(a["bad-block"], "bad-block");
            ad.controllers[n].bad_blocks.insert({unsigned(drive), uint32_t(block)});
        }
        if (a.count("physical-bad-block")) {
            const std::string v = a["physical-bad-block"];
            size_t colon = v.find(':');
            if (colon == std::string::npos) fail("physical-bad-block=<bus>:<target>:<block>");
            auto [target, block] = pair_of(v.substr(colon + 1), "physical-bad-block");
            ad.controllers[n].physical_bad_blocks.insert(
                {uint8_t(number(v.substr(0, colon), 0xFF, "bus")), uint8_t(target), uint32_t(block)});
        }
    } else if (key == "eisa-slot") {
        if (t.size() < 3) fail("usage: eisa-slot <slot> <product id> [\"function type\"...]");
        EisaSlotDesc s;
        const uint8_t slot = uint8_t(number(t[1].text, 15, "EISA slot"));
        s.id = uint32_t(number(t[2].text, 0xFFFFFFFFu, "product id"));
        for (size_t i = 3; i < t.size(); ++i) {
            if (!t[i].quoted) fail("a function type is a quoted text");
            s.functions.push_back(t[i].text);
        }
        ad.eisa_slots[slot] = s;
    } else if (key == "eisa-variable") {
        if (t.size() < 3 || !t[1].quoted || t[1].text.empty() || t[1].text.size() > 31)
            fail("usage: eisa-variable \"name\" <bytes> (a name of 1-31 characters)");
        ad.eisa_variables[t[1].text] = byte_list(t, 2, 480);
    } else if (key == "eisa-rom-date" || key == "eisa-product-id") {
        if (t.size() != 2 || !t[1].quoted) fail("usage: " + key + " \"text\"");
        (key == "eisa-rom-date" ? ad.rom_date : ad.product_id) = t[1].text;
    } else if (key == "rom-bytes") {
        if (t.size() < 3) fail("usage: rom-bytes <address> <bytes>");
        const uint32_t at = uint32_t(number(t[1].text, 0xFFFFF, "address"));
        std::vector<uint8_t> bytes = byte_list(t, 2);
        if (at < 0xC0000 || at + bytes.size() > 0x100000) fail("rom-bytes lie in C0000h-FFFFFh");
        ad.rom_bytes.emplace_back(at, std::move(bytes));
    } else {
        return false;
    }
    return true;
}

// The serial port line: com <n> <base> [key=value...] (sim/README.md).
bool parse_comm(const std::string& key, const std::vector<Token>& t, Description& d) {
    if (key != "com") return false;
    if (t.size() < 3) fail("usage: com <n> <base> [irq=] [type=] [plug=] [stuck=] [fault=] [held=yes] [console=yes]");
    ComPortDesc p;
    p.number = static_cast<unsigned>(number(t[1].text, 255, "COM number"));
    if (p.number == 0) fail("COM numbers start at 1");
    p.base = static_cast<uint16_t>(number(t[2].text, 0xFFF8, "base"));
    for (const auto& other : d.comm.ports)
        if (other.number == p.number) fail("COM" + std::to_string(p.number) + " described twice");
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
            p.plug = ComPortDesc::Plug::cable;
            p.peer = static_cast<unsigned>(number(v.substr(9), 255, "cable's port"));
        } else fail("plug is none, loopback, loopback-nocd, modem or cable:com<n>");
    }
    if (a.count("stuck")) {
        const std::string v = lower(a["stuck"]);
        const size_t c1 = v.find(':'), c2 = v.rfind(':');
        if (c1 == std::string::npos || c2 == c1) fail("stuck is lcr|mcr:<bit>:0|1");
        const std::string reg = v.substr(0, c1);
        if (reg != "lcr" && reg != "mcr") fail("stuck is lcr|mcr:<bit>:0|1");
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
    return true;
}

// The ISDN adapter behind the CAPI interface: isdn "maker" [capi=<a.b>]
// [driver=<a.b>] [version=fails].
bool parse_isdn(const std::string& key, const std::vector<Token>& t, Description& d) {
    if (key != "isdn") return false;
    if (t.size() < 2 || !t[1].quoted) fail("usage: isdn \"manufacturer\" [capi=<a.b>] [driver=<a.b>] [version=fails]");
    auto a = attributes(t, 2, {"capi", "driver", "version"});
    plat::IsdnAdapterInfo& i = d.comm.isdn_adapter;
    i.manufacturer = t[1].text;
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
    return true;
}

// The input lines: keyboard, mouse, kbc, gameport, joystick, usb-controller,
// usb-device, lid, internal-keyboard, gameport-loopback. False for any
// other line.
bool parse_input(const std::string& key, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    auto quoted_name = [&](const char* usage) {
        if (t.size() < 2 || !t[1].quoted) fail(std::string("usage: ") + usage);
        return t[1].text;
    };
    if (key == "keyboard") {
        const char* usage = "keyboard \"name\" [type=<1-7>] [subtype=<n>] [function-keys=<n>] [speed=<0-31>] [delay=<0-3>] [locks=<bits>]";
        KeyboardDesc k;
        k.name = quoted_name(usage);
        auto at = attributes(t, 2, {"type", "subtype", "function-keys", "speed", "delay", "locks"});
        if (at.count("type")) k.type = static_cast<int>(number(at["type"], 255, "keyboard type"));
        if (at.count("subtype")) k.subtype = static_cast<int>(number(at["subtype"], 255, "keyboard subtype"));
        if (at.count("function-keys")) k.function_keys = static_cast<int>(number(at["function-keys"], 255, "function-key count"));
        if (at.count("speed")) k.speed = static_cast<uint32_t>(number(at["speed"], 31, "repeat setting"));
        if (at.count("delay")) k.delay = static_cast<uint32_t>(number(at["delay"], 3, "repeat delay"));
        if (at.count("locks")) k.locks = static_cast<uint8_t>(number(at["locks"], 7, "lock states"));
        in.keyboards.push_back(k);
        if (!in.kbc.present) in.kbc.present = true;
    } else if (key == "mouse") {
        MouseDesc m;
        m.name = quoted_name("mouse \"name\" [port=<0-3>] [swap=yes|no] [speed=<n>] [double-click=<ms>]");
        auto at = attributes(t, 2, {"port", "swap", "speed", "double-click"});
        if (at.count("port")) m.port = static_cast<uint8_t>(number(at["port"], 3, "auxiliary port"));
        if (at.count("swap")) m.swap = yes_no(at["swap"]);
        if (at.count("speed")) m.speed = static_cast<int>(number(at["speed"], 20, "mouse speed"));
        if (at.count("double-click")) m.double_click = static_cast<uint32_t>(number(at["double-click"], 5000, "double-click time"));
        for (const auto& o : in.mice)
            if (o.port == m.port) fail("two mice on auxiliary port " + std::to_string(m.port));
        in.mice.push_back(m);
        in.kbc.present = true;
    } else if (key == "kbc") {
        auto at = attributes(t, 1, {"firmware", "mux", "mux-version", "self-test", "silent", "vendor-commands", "stream-port", "present"});
        KbcDesc& k = in.kbc;
        k.present = true;
        if (at.count("present")) k.present = yes_no(at["present"]);
        if (at.count("firmware")) {
            const std::string& f = at["firmware"];
            if (f.size() != 8 || f[2] != '-' || f[5] != '-') fail("usage: firmware=<xx-xx-xx> (hex bytes)");
            for (int i = 0; i < 3; ++i) k.firmware[i] = hex_byte(f.substr(i * 3, 2));
        }
        if (at.count("mux")) k.mux = yes_no(at["mux"]);
        if (at.count("mux-version")) k.mux_version = hex_byte(at["mux-version"]);
        if (at.count("self-test")) k.self_test = hex_byte(at["self-test"]);
        if (at.count("silent")) k.silent = yes_no(at["silent"]);
        if (at.count("vendor-commands")) k.vendor_commands = yes_no(at["vendor-commands"]);
        if (at.count("stream-port")) k.stream_port = static_cast<uint8_t>(number(at["stream-port"], 3, "auxiliary port"));
    } else if (key == "gameport") {
        need(t, 1, 2, "gameport [<base port>|none]");
        if (t.size() == 2 && lower(t[1].text) == "none") in.gameport.reset();
        else in.gameport = t.size() == 2 ? static_cast<uint16_t>(number(t[1].text, 0xFFFF, "port")) : uint16_t{0x201};
    } else if (key == "gameport-loopback") {
        auto at = attributes(t, 1, {"stuck-high", "stuck-low"});
        auto line = [&](const std::string& v) {
            const auto n = static_cast<uint8_t>(number(v, 7, "button line"));
            if (n < 4) fail("usage: a button line is 4 to 7");
            return n;
        };
        if (at.count("stuck-high")) in.loopback_stuck_high = line(at["stuck-high"]);
        if (at.count("stuck-low")) in.loopback_stuck_low = line(at["stuck-low"]);
        in.gameport_loopback = true;
        if (!in.gameport) in.gameport = 0x201;
    } else if (key == "joystick") {
        JoystickDesc j;
        j.name = quoted_name("joystick \"name\" [buttons=<n>] [manufacturer=<id>] [product=<id>] [pressed=<bits>]");
        auto at = attributes(t, 2, {"buttons", "manufacturer", "product", "pressed"});
        if (at.count("buttons")) j.buttons = static_cast<uint32_t>(number(at["buttons"], 32, "button count"));
        if (at.count("manufacturer")) j.manufacturer = static_cast<uint16_t>(number(at["manufacturer"], 0xFFFF, "manufacturer id"));
        if (at.count("product")) j.product = static_cast<uint16_t>(number(at["product"], 0xFFFF, "product id"));
        if (at.count("pressed")) j.button_state = static_cast<uint32_t>(number(at["pressed"], 0xFFFFFFFFu, "button bits"));
        if (!in.gameport) in.gameport = 0x201;
        in.joysticks.push_back(j);
    } else if (key == "usb-controller") {
        UsbControllerDesc c;
        c.description = quoted_name("usb-controller \"description\" [usb2=yes|no] [ports=<n>] [pci=<vendor>:<device>]");
        auto at = attributes(t, 2, {"usb2", "ports", "pci"});
        if (at.count("pci")) {
            const std::string& ids = at["pci"];
            const size_t colon = ids.find(':');
            if (colon == std::string::npos) fail("pci=<vendor>:<device>, in hex");
            c.pci_vendor = static_cast<uint16_t>(number("0x" + ids.substr(0, colon), 0xFFFF, "PCI vendor id"));
            c.pci_device = static_cast<uint16_t>(number("0x" + ids.substr(colon + 1), 0xFFFF, "PCI device id"));
        }
        if (at.count("usb2")) c.usb2 = yes_no(at["usb2"]);
        if (at.count("ports")) c.ports = static_cast<unsigned>(number(at["ports"], 15, "port count"));
        if (c.ports == 0) fail("a root hub has at least one port");
        in.usb_controllers.push_back(c);
    } else if (key == "usb-device") {
        const char* usage = "usb-device <controller>:<port>[.<port>...] \"description\" [\"product\"] [vendor=<id>] [product=<id>] "
                            "[interfaces=<kind>,...] [speed=low|full|high] [hub-ports=<n>] [short-configuration=yes]";
        if (t.size() < 3 || t[1].quoted || !t[2].quoted) fail(std::string("usage: ") + usage);
        UsbDeviceDesc u;
        const std::string& where = t[1].text;
        const size_t colon = where.find(':');
        if (colon == std::string::npos) fail(std::string("usage: ") + usage);
        u.controller = static_cast<unsigned>(number(where.substr(0, colon), 15, "controller number"));
        if (u.controller >= in.usb_controllers.size()) fail("no USB controller " + std::to_string(u.controller) + " declared before this line");
        std::stringstream ports(where.substr(colon + 1));
        for (std::string p; std::getline(ports, p, '.');) u.path.push_back(static_cast<uint8_t>(number(p, 15, "port")));
        if (u.path.empty() || u.path.size() > 5) fail("a device sits one to five ports deep");
        for (uint8_t p : u.path)
            if (p == 0) fail("USB ports are numbered from 1");
        u.description = t[2].text;
        size_t first = 3;
        if (t.size() > 3 && t[3].quoted) u.product = t[first++].text;
        auto at = attributes(t, first, {"vendor", "product", "interfaces", "speed", "hub-ports", "short-configuration", "enumerates", "in-range"});
        if (at.count("vendor")) u.vendor_id = static_cast<uint16_t>(number(at["vendor"], 0xFFFF, "vendor id"));
        if (at.count("product")) u.product_id = static_cast<uint16_t>(number(at["product"], 0xFFFF, "product id"));
        if (at.count("interfaces")) {
            std::stringstream kinds(at["interfaces"]);
            for (std::string k; std::getline(kinds, k, ',');) {
                k = lower(k);
                if (k != "keyboard" && k != "mouse" && k != "hid" && k != "storage" && k != "floppy" && k != "hub" &&
                    k != "bluetooth" && k != "board")
                    fail("unknown interface '" + k + "' (keyboard, mouse, hid, storage, floppy, hub, bluetooth, board)");
                u.interfaces.push_back(k);
            }
        }
        if (at.count("speed")) {
            const std::string s = lower(at["speed"]);
            if (s == "low") u.speed = 0;
            else if (s == "full") u.speed = 1;
            else if (s == "high") u.speed = 2;
            else fail("speed is low, full or high");
        }
        if (at.count("hub-ports")) u.hub_ports = static_cast<unsigned>(number(at["hub-ports"], 15, "port count"));
        if (at.count("short-configuration")) u.short_configuration = yes_no(at["short-configuration"]);
        if (at.count("enumerates")) u.enumerates = yes_no(at["enumerates"]);
        if (at.count("in-range")) u.in_range = static_cast<uint8_t>(number(at["in-range"], 255, "devices in range"));
        for (const auto& o : in.usb_devices)
            if (o.controller == u.controller && o.path == u.path) fail("two USB devices on port " + where);
        in.usb_devices.push_back(u);
    } else if (key == "lid") {
        need(t, 2, 2, "lid open|closed|none");
        const std::string v = lower(t[1].text);
        if (v == "none") in.lid_closed.reset();
        else if (v == "open" || v == "closed") in.lid_closed = v == "closed";
        else fail("usage: lid open|closed|none");
    } else if (key == "internal-keyboard") {
        need(t, 2, 2, "internal-keyboard yes|no");
        in.internal_keyboard = yes_no(t[1].text);
    } else {
        return false;
    }
    return true;
}

ScsiUnitDesc& scsi_unit_at(Description& d, const std::string& where) {
    uint8_t a, b, t, l;
    scsi_address(where, &a, &b, &t, &l);
    for (auto& u : d.scsi.units)
        if (u.adapter == a && u.bus == b && u.target == t && u.lun == l) return u;
    fail("no SCSI unit " + where + " declared before this line");
}

// "<channel>:<position>", both 0 or 1.
void ata_slot(const std::string& s, uint8_t* channel, uint8_t* position) {
    const size_t colon = s.find(':');
    if (colon == std::string::npos) fail("bad ATA slot '" + s + "' (channel:position, 0 or 1 each)");
    *channel = static_cast<uint8_t>(number(s.substr(0, colon), 1, "channel"));
    *position = static_cast<uint8_t>(number(s.substr(colon + 1), 1, "position"));
}

AtaDriveDesc& ata_at(Description& d, const std::string& where) {
    uint8_t c, p;
    ata_slot(where, &c, &p);
    for (auto& a : d.drives.ata)
        if (a.channel == c && a.position == p) return a;
    fail("no ATA drive " + where + " declared before this line");
}

// ata-drive, ata-channel, ata-attribute, ata-fault and floppy lines.
void parse_drives(const std::string& key, const std::vector<Token>& t, Description& d) {
    if (key == "ata-drive") {
        if (t.size() < 5 || !t[2].quoted || !t[3].quoted || !t[4].quoted)
            fail("usage: ata-drive <channel:position> \"model\" \"serial\" \"firmware\" [key=value...]");
        AtaDriveDesc a;
        ata_slot(t[1].text, &a.channel, &a.position);
        for (const auto& o : d.drives.ata)
            if (o.channel == a.channel && o.position == a.position) fail("ATA drive " + t[1].text + " declared twice");
        a.model = t[2].text;
        a.serial = t[3].text;
        a.firmware = t[4].text;
        if (a.model.size() > 40 || a.serial.size() > 20 || a.firmware.size() > 8)
            fail("model, serial and firmware hold at most 40, 20 and 8 characters");
        auto at = attributes(t, 5, {"sectors", "udma", "udma-selected", "smart", "self-test", "buffer", "removable",
                                    "short-minutes", "extended-minutes"});
        if (at.count("sectors")) a.sectors = number(at["sectors"], 0xFFFFFFFFFFFFull, "sector count");
        if (a.sectors == 0) fail("a drive has at least one sector");
        if (at.count("udma")) a.udma_modes = static_cast<uint8_t>(number(at["udma"], 0xFF, "Ultra DMA modes"));
        if (at.count("udma-selected")) a.udma_selected = static_cast<uint8_t>(number(at["udma-selected"], 0xFF, "Ultra DMA mode"));
        if (at.count("smart")) a.smart = yes_no(at["smart"]);
        if (at.count("self-test")) a.self_test = yes_no(at["self-test"]);
        if (at.count("buffer")) a.buffer_commands = yes_no(at["buffer"]);
        if (at.count("removable")) a.removable = yes_no(at["removable"]);
        if (at.count("short-minutes")) a.short_test_minutes = static_cast<uint32_t>(number(at["short-minutes"], 255, "minutes"));
        if (at.count("extended-minutes")) a.extended_test_minutes = static_cast<uint32_t>(number(at["extended-minutes"], 65535, "minutes"));
        d.drives.ata.push_back(a);
    } else if (key == "ata-channel") {
        if (t.size() != 3) fail("usage: ata-channel <0|1> driver=<name>");
        const uint8_t channel = static_cast<uint8_t>(number(t[1].text, 1, "IDE channel"));
        auto at = attributes(t, 2, {"driver"});
        if (!at.count("driver") || at["driver"].empty() || at["driver"].size() > 11)
            fail("driver=<name> of at most 11 characters");
        d.drives.channel_drivers[channel] = at["driver"];
    } else if (key == "ata-attribute") {
        if (t.size() < 3) fail("usage: ata-attribute <channel:position> id=<n> [value=] [worst=] [threshold=] [raw=] [flags=]");
        AtaDriveDesc& a = ata_at(d, t[1].text);
        auto at = attributes(t, 2, {"id", "value", "worst", "threshold", "raw", "flags"});
        if (!at.count("id")) fail("an attribute needs its id=");
        AtaAttributeDesc x;
        x.id = static_cast<uint8_t>(number(at["id"], 255, "attribute id"));
        if (x.id == 0) fail("attribute id 0 marks an empty slot");
        if (at.count("value")) x.value = static_cast<uint8_t>(number(at["value"], 255, "value"));
        x.worst = x.value;
        if (at.count("worst")) x.worst = static_cast<uint8_t>(number(at["worst"], 255, "worst value"));
        if (at.count("threshold")) x.threshold = static_cast<uint8_t>(number(at["threshold"], 255, "threshold"));
        if (at.count("raw")) x.raw = number(at["raw"], 0xFFFFFFFFFFFFull, "raw value");
        if (at.count("flags")) x.flags = static_cast<uint16_t>(number(at["flags"], 0xFFFF, "flags"));
        a.attributes.push_back(x);
    } else if (key == "ata-fault") {
        if (t.size() != 3) fail("usage: ata-fault <channel:position> bad-sector=<lba>|lost-write=<lba>|gate=refuse|self-test=<status>|short-test=<status>|buffer=bad|identify=zeros|garbage|smart-checksum=bad|dead=yes|standby=ignored|access-ms=<n>|spin-up=fails");
        AtaDriveDesc& a = ata_at(d, t[1].text);
        auto at = attributes(t, 2, {"bad-sector", "lost-write", "gate", "self-test", "short-test", "buffer", "identify",
                                    "smart-checksum", "dead", "standby", "access-ms", "spin-up"});
        if (at.count("bad-sector")) a.bad_sectors.insert(number(at["bad-sector"], a.sectors - 1, "sector address"));
        if (at.count("lost-write")) a.lost_writes.insert(number(at["lost-write"], a.sectors - 1, "sector address"));
        if (at.count("gate")) {
            if (lower(at["gate"]) != "refuse") fail("gate=refuse");
            a.gate_refuses = true;
        }
        if (at.count("self-test")) a.self_test_result = static_cast<uint8_t>(number(at["self-test"], 15, "self-test status"));
        if (at.count("short-test")) a.short_test_result = static_cast<uint8_t>(number(at["short-test"], 15, "self-test status"));
        if (at.count("buffer")) {
            if (lower(at["buffer"]) != "bad") fail("buffer=bad");
            a.buffer_bad = true;
        }
        if (at.count("identify")) {
            const std::string v = lower(at["identify"]);
            if (v == "zeros") a.identify = AtaDriveDesc::Identify::kZeros;
            else if (v == "garbage") a.identify = AtaDriveDesc::Identify::kGarbage;
            else fail("identify=zeros or identify=garbage");
        }
        if (at.count("smart-checksum")) {
            if (lower(at["smart-checksum"]) != "bad") fail("smart-checksum=bad");
            a.smart_checksum_bad = true;
        }
        if (at.count("dead")) a.dead = yes_no(at["dead"]);
        if (at.count("standby")) {
            if (lower(at["standby"]) != "ignored") fail("standby=ignored");
            a.ignores_standby = true;
        }
        if (at.count("access-ms")) a.access_ms = static_cast<uint32_t>(number(at["access-ms"], 10'000, "access time"));
        if (at.count("spin-up")) {
            if (lower(at["spin-up"]) != "fails") fail("spin-up=fails");
            a.spin_up_fails = true;
        }
    } else {  // floppy
        if (t.size() < 2) fail("usage: floppy <drive 0|1> [medium=yes|no] [size=1.44|720] [write-protected=yes|no] [changed=yes|no] [bad-sector=<lba>] [image-bytes=<n>]");
        FloppyDriveDesc f;
        f.drive = static_cast<uint8_t>(number(t[1].text, 1, "diskette drive"));
        for (const auto& o : d.drives.floppies)
            if (o.drive == f.drive) fail("diskette drive " + t[1].text + " declared twice");
        auto at = attributes(t, 2, {"medium", "size", "write-protected", "changed", "bad-sector", "image-bytes"});
        if (at.count("medium")) f.medium = yes_no(at["medium"]);
        if (at.count("size")) {
            const std::string v = lower(at["size"]);
            if (v == "1.44") f.medium_bytes = 1'474'560;
            else if (v == "720") f.medium_bytes = 737'280;
            else fail("size=1.44 or size=720");
        }
        if (at.count("write-protected")) f.write_protected = yes_no(at["write-protected"]);
        if (at.count("changed")) f.changed = yes_no(at["changed"]);
        if (at.count("image-bytes")) {
            // An image of another size than the medium's.
            f.medium_bytes = static_cast<uint32_t>(number(at["image-bytes"], 2'949'120, "image size"));
            if (f.medium_bytes == 0 || f.medium_bytes % 512) fail("an image holds whole sectors");
        }
        if (at.count("bad-sector")) f.bad_sectors.insert(number(at["bad-sector"], f.medium_bytes / 512 - 1, "sector address"));
        d.drives.floppies.push_back(f);
    }
}

// An IPv4 address in network order; with_prefix also takes "/n" into *mask.
uint32_t ipv4(const std::string& text, uint32_t* mask = nullptr) {
    std::string s = text;
    if (mask) {
        *mask = 0xFFFFFF00u;
        size_t slash = s.find('/');
        if (slash != std::string::npos) {
            unsigned n = static_cast<unsigned>(number(s.substr(slash + 1), 32, "prefix length"));
            *mask = n ? 0xFFFFFFFFu << (32 - n) : 0;
            s = s.substr(0, slash);
        }
        *mask = __builtin_bswap32(*mask);
    }
    uint32_t v = 0;
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t dot = s.find('.', pos);
        if ((i < 3) != (dot != std::string::npos)) fail("'" + text + "' is not an IPv4 address");
        std::string part = s.substr(pos, i < 3 ? dot - pos : std::string::npos);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) fail("'" + text + "' is not an IPv4 address");
        v |= static_cast<uint32_t>(number(part, 255, "address byte")) << (8 * i);
        pos = dot + 1;
    }
    return v;
}

std::vector<uint8_t> mac_address(const std::string& s) {
    std::string hex;
    for (char c : s)
        if (c != ':' && c != '-') hex += c;
    if (hex.size() != 12) fail("a hardware address has 12 hex digits, not '" + s + "'");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < 12; i += 2) out.push_back(hex_byte(hex.substr(i, 2)));
    return out;
}

// nic, nic-counter, net-dns, net-host, net-domain, net-netbios, echo-server.
void parse_net(const std::string& key, const std::vector<Token>& t, Description& d) {
    NetDescription& n = d.net;
    if (key == "nic") {
        if (t.size() < 3 || t[2].quoted) fail("usage: nic <bb:dd.f> <interface> [key=value...]");
        NicDesc c;
        location(t[1].text, &c.bus, &c.dev, &c.fn, true);
        c.name = t[2].text;
        auto at = attributes(t, 3, {"mac", "perm-mac", "driver", "version", "medium", "speed", "link", "ip", "gateway",
                                    "eeprom-words", "eeprom", "io", "chip", "window1", "dhcp-server",
                                    "lease-obtained", "lease-expires", "wins", "problem", "wake-status", "traffic",
                                    "led"});
        c.mac = mac_address(at.count("mac") ? at["mac"] : "02:00:00:00:00:" + std::string(n.nics.size() < 9 ? "0" : "") +
                                                              std::to_string(n.nics.size() + 1));
        c.perm_mac = at.count("perm-mac") ? mac_address(at["perm-mac"]) : c.mac;
        if (at.count("driver")) c.driver = at["driver"];
        if (at.count("version")) c.version = at["version"];
        if (at.count("medium")) {
            const std::string m = lower(at["medium"]);
            if (m != "ethernet" && m != "token-ring") fail("medium=ethernet or medium=token-ring");
            c.hw_type = m == "ethernet" ? 1 : 800;
        }
        if (at.count("speed")) c.speed_mbps = static_cast<uint32_t>(number(at["speed"], 100000, "speed"));
        if (at.count("link")) {
            const std::string l = lower(at["link"]);
            if (l != "up" && l != "down") fail("link=up or link=down");
            c.link = l == "up";
        }
        if (at.count("ip")) c.ip = ipv4(at["ip"], &c.mask);
        if (at.count("gateway")) c.gateway = ipv4(at["gateway"]);
        if (at.count("eeprom-words")) c.eeprom_words = static_cast<unsigned>(number(at["eeprom-words"], 1024, "EEPROM words"));
        if (at.count("eeprom")) {
            const std::string e = lower(at["eeprom"]);
            if (e != "good" && e != "bad") fail("eeprom=good or eeprom=bad");
            c.eeprom_good = e == "good";
        }
        if (at.count("problem")) c.problem = static_cast<uint32_t>(number(at["problem"], 0xFFFF, "problem code"));
        if (at.count("wake-status")) c.wake_status = static_cast<uint8_t>(number(at["wake-status"], 0xFF, "wake status byte"));
        if (at.count("traffic")) c.traffic = static_cast<uint32_t>(number(at["traffic"], 1000000, "frames a second"));
        if (at.count("led")) {
            const std::string l = lower(at["led"]);
            if (l != "ok" && l != "dead") fail("led=ok or led=dead");
            c.led_ok = l == "ok";
        }
        if (at.count("io")) c.io_base = static_cast<uint16_t>(number(at["io"], 0xFFE0, "I/O base"));
        if (at.count("chip")) {
            if (lower(at["chip"]) != "3c90") fail("chip=3c90");
            c.chip_3c90 = true;
        }
        if (at.count("window1")) c.window1_status = static_cast<uint8_t>(number(at["window1"], 0xFF, "window 1 byte"));
        if (at.count("dhcp-server")) c.dhcp = true, c.dhcp_server = ipv4(at["dhcp-server"]);
        if (at.count("lease-obtained")) c.lease_obtained = static_cast<uint32_t>(number(at["lease-obtained"], 0xFFFFFFFFu, "lease time"));
        if (at.count("lease-expires")) c.lease_expires = static_cast<uint32_t>(number(at["lease-expires"], 0xFFFFFFFFu, "lease time"));
        if (at.count("wins")) {
            const std::string w = at["wins"];
            size_t comma = w.find(',');
            c.wins_primary = ipv4(w.substr(0, comma));
            if (comma != std::string::npos) c.wins_secondary = ipv4(w.substr(comma + 1));
        }
        for (const NicDesc& o : n.nics)
            if (lower(o.name) == lower(c.name)) fail("interface '" + c.name + "' given twice");
        n.nics.push_back(std::move(c));
    } else if (key == "nic-counter") {
        need(t, 4, 4, "nic-counter <interface> <counter> <value>");
        NicDesc* c = nullptr;
        for (NicDesc& o : n.nics)
            if (o.name == t[1].text) c = &o;
        if (!c) fail("no nic '" + t[1].text + "' declared before");
        c->counters.emplace_back(t[2].text, number(t[3].text, ~uint64_t(0), "counter"));
    } else if (key == "net-dns") {
        if (t.size() < 2) fail("usage: net-dns <address>...");
        n.dns.clear();
        for (size_t i = 1; i < t.size(); ++i) n.dns.push_back(ipv4(t[i].text));
    } else if (key == "net-host" || key == "net-domain") {
        if (t.size() != 2 || !t[1].quoted) fail("usage: " + key + " \"name\"");
        (key == "net-host" ? n.host : n.domain) = t[1].text;
    } else if (key == "net-netbios") {
        if (t.size() < 2 || t.size() > 3 || (t.size() == 3 && !t[2].quoted)) fail("usage: net-netbios <node type> [\"scope\"]");
        n.node_type = static_cast<uint32_t>(number(t[1].text, 8, "node type"));
        n.scope = t.size() == 3 ? t[2].text : "";
    } else {  // echo-server
        need(t, 2, 2, "echo-server <loopback address>");
        uint32_t a = ipv4(t[1].text);
        if ((a & 0xFF) != 127) fail("the echo-server model listens on a loopback address (127.x.x.x) only");
        n.echo_server = t[1].text;
    }
}

double real(const std::string& s, double low, double high, const char* what) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || !(v >= low && v <= high))
        fail(std::string("bad ") + what + " '" + s + "'");
    return v;
}

// sound-codec, sound-midi, sound-aux, sound-mpeg, sound-fixture, sound-mic,
// sound-relay, sound-jacks and sound-fault lines.
void parse_sound(const std::string& key, const std::vector<Token>& t, Description& d) {
    SoundDescription& s = d.sound;
    if (key != "sound-codec" && !s.present) fail("a sound-codec line comes first");
    if (key == "sound-codec") {
        if (t.size() < 2 || !t[1].quoted) fail("usage: sound-codec \"name\" [key=value...]");
        s = SoundDescription{};
        s.present = true;
        s.codec = t[1].text;
        auto at = attributes(t, 2, {"manufacturer", "product", "version", "wave-outs", "wave-ins", "formats",
                                    "inputs", "record-list", "mixer"});
        if (at.count("manufacturer")) s.manufacturer = static_cast<uint16_t>(number(at["manufacturer"], 0xFFFF, "manufacturer id"));
        if (at.count("product")) s.product = static_cast<uint16_t>(number(at["product"], 0xFFFF, "product id"));
        if (at.count("version")) s.version = static_cast<uint32_t>(number(at["version"], 0xFFFF, "driver version"));
        if (at.count("wave-outs")) s.wave_outs = static_cast<unsigned>(number(at["wave-outs"], 8, "wave output count"));
        if (at.count("wave-ins")) s.wave_ins = static_cast<unsigned>(number(at["wave-ins"], 8, "wave input count"));
        if (at.count("formats")) s.formats = static_cast<uint32_t>(number(at["formats"], 0xFFF, "format bits"));
        if (at.count("inputs")) {
            const std::string v = lower(at["inputs"]);
            if (v != "upper" && v != "mixed") fail("inputs=upper or inputs=mixed");
            s.mixed_case_inputs = v == "mixed";
        }
        if (at.count("record-list")) {
            const std::string v = lower(at["record-list"]);
            if (v != "mux" && v != "mixer") fail("record-list=mux or record-list=mixer");
            s.multi_select = v == "mixer";
        }
        if (at.count("mixer")) s.no_mixer = !yes_no(at["mixer"]);
    } else if (key == "sound-midi") {
        if (t.size() < 2 || !t[1].quoted) fail("usage: sound-midi \"name\" [technology=..] [voices=n] [notes=n] [input=yes]");
        SoundMidiDesc m;
        m.name = t[1].text;
        auto at = attributes(t, 2, {"technology", "voices", "notes", "input"});
        if (at.count("technology")) {
            static const std::pair<const char*, uint16_t> kTech[] = {
                {"port", 1}, {"synth", 2}, {"square", 3}, {"fm", 4}, {"mapper", 5}, {"wavetable", 6}};
            const std::string v = lower(at["technology"]);
            m.technology = 0;
            for (const auto& [name, value] : kTech)
                if (v == name) m.technology = value;
            if (!m.technology) fail("technology=port, synth, square, fm, mapper or wavetable");
        }
        if (at.count("voices")) m.voices = static_cast<uint16_t>(number(at["voices"], 0xFFFF, "voice count"));
        if (at.count("notes")) m.notes = static_cast<uint16_t>(number(at["notes"], 0xFFFF, "note count"));
        if (at.count("input")) m.input = yes_no(at["input"]);
        s.midi.push_back(m);
    } else if (key == "sound-aux") {
        if (t.size() < 2 || !t[1].quoted) fail("usage: sound-aux \"name\" [technology=cd|aux]");
        SoundAuxDesc a;
        a.name = t[1].text;
        auto at = attributes(t, 2, {"technology"});
        if (at.count("technology")) {
            const std::string v = lower(at["technology"]);
            if (v != "cd" && v != "aux") fail("technology=cd or technology=aux");
            a.technology = v == "cd" ? 1 : 2;
        }
        s.aux.push_back(a);
    } else if (key == "sound-mpeg") {
        if (t.size() != 2 || !t[1].quoted) fail("usage: sound-mpeg \"name\"");
        s.mpeg = t[1].text;
    } else if (key == "sound-fixture") {
        SoundFixtureDesc& f = s.fixture;
        f.present = true;
        auto at = attributes(t, 1, {"gain", "noise", "dc", "crosstalk", "harmonic", "automute", "cutoff", "balance", "mic"});
        if (at.count("gain")) f.gain_db = real(at["gain"], -200, 40, "gain (dB)");
        if (at.count("noise")) f.noise_db = real(at["noise"], -200, 0, "noise (dB)");
        if (at.count("dc")) f.dc = real(at["dc"], -1, 1, "DC offset (of full scale)");
        if (at.count("crosstalk")) f.crosstalk_db = real(at["crosstalk"], -200, 0, "crosstalk (dB)");
        if (at.count("harmonic")) f.harmonic_db = real(at["harmonic"], -200, 40, "second harmonic (dB)");
        if (at.count("automute")) f.automute = yes_no(at["automute"]);
        if (at.count("cutoff")) f.cutoff_hz = real(at["cutoff"], 0, 100000, "cut-off (Hz)");
        if (at.count("balance")) f.balance_db = real(at["balance"], 0, 200, "balance (dB)");
        if (at.count("mic")) f.to_mic = yes_no(at["mic"]);
    } else if (key == "sound-mic") {
        auto at = attributes(t, 1, {"noise", "speaker"});
        if (at.count("noise")) s.mic.noise_db = real(at["noise"], -200, 0, "noise (dB)");
        if (at.count("speaker")) s.mic.speaker_db = real(at["speaker"], -200, 0, "speaker pick-up (dB)");
    } else if (key == "sound-relay") {
        s.relay.present = true;
        auto at = attributes(t, 1, {"ground", "headphone"});
        if (at.count("headphone")) s.relay.headphone = yes_no(at["headphone"]);
        if (at.count("ground")) {
            static const std::pair<const char*, std::pair<uint8_t, uint8_t>> kJacks[] = {
                {"lineout", {0x80, 0}}, {"linein", {0, 0x01}}, {"headphone", {0, 0x02}}, {"mic", {0, 0x04}}, {"cd", {0, 0x08}}};
            bool known = false;
            for (const auto& [name, bits] : kJacks)
                if (lower(at["ground"]) == name) {
                    s.relay.ground_a |= bits.first;
                    s.relay.ground_b |= bits.second;
                    known = true;
                }
            if (!known) fail("ground=lineout|linein|headphone|mic|cd");
        }
    } else if (key == "sound-plux872") {
        if (t.size() != 1) fail("usage: sound-plux872");
        s.plux872 = true;
    } else if (key == "sound-jacks") {
        s.sense = true;
        auto at = attributes(t, 1, {"headphone", "mic", "line-out"});
        s.jacks = static_cast<uint8_t>((at.count("headphone") && yes_no(at["headphone"]) ? 1 : 0) |
                                       (at.count("mic") && yes_no(at["mic"]) ? 2 : 0) |
                                       (at.count("line-out") && yes_no(at["line-out"]) ? 4 : 0));
    } else {  // sound-fault
        auto at = attributes(t, 1, {"busy", "short-capture", "dead", "volume-step", "mute"});
        if (at.empty()) fail("usage: sound-fault busy=out|in | short-capture=<ms> | dead=left|right|mic|cd | volume-step=<n> | mute=stuck");
        if (at.count("busy")) {
            const std::string v = lower(at["busy"]);
            if (v != "out" && v != "in") fail("busy=out or busy=in");
            (v == "out" ? s.out_busy : s.in_busy) = true;
        }
        if (at.count("short-capture")) s.short_capture_ms = static_cast<uint32_t>(number(at["short-capture"], 600000, "capture length (ms)"));
        if (at.count("dead")) {
            const std::string v = lower(at["dead"]);
            if (v != "left" && v != "right" && v != "mic" && v != "cd") fail("dead=left, dead=right, dead=mic or dead=cd");
            (v == "left" ? s.dead_left : v == "right" ? s.dead_right : v == "mic" ? s.dead_mic : s.dead_cd) = true;
        }
        if (at.count("mute")) {
            if (lower(at["mute"]) != "stuck") fail("mute=stuck");
            s.stuck_mute = true;
        }
        if (at.count("volume-step")) s.volume_step = static_cast<uint32_t>(number(at["volume-step"], 0xFFFF, "volume step"));
    }
}

// "<w>x<h>x<bits>[@<refresh>]".
plat::DisplayMode display_mode(const std::string& s) {
    plat::DisplayMode m;
    const size_t at = s.find('@');
    const std::string size = s.substr(0, at);
    const size_t x1 = size.find('x'), x2 = size.find('x', x1 == std::string::npos ? x1 : x1 + 1);
    if (x1 == std::string::npos || x2 == std::string::npos) fail("bad mode '" + s + "' (<width>x<height>x<bits>[@<Hz>])");
    m.width = static_cast<uint32_t>(number(size.substr(0, x1), 16384, "width"));
    m.height = static_cast<uint32_t>(number(size.substr(x1 + 1, x2 - x1 - 1), 16384, "height"));
    m.bits = static_cast<uint32_t>(number(size.substr(x2 + 1), 32, "bits per pixel"));
    if (m.bits != 1 && m.bits != 4 && m.bits != 8 && m.bits != 16 && m.bits != 24 && m.bits != 32)
        fail("bits per pixel are 1, 4, 8, 16, 24 or 32");
    if (!m.width || !m.height) fail("a mode has a width and a height");
    if (at != std::string::npos) m.refresh = static_cast<uint32_t>(number(s.substr(at + 1), 500, "refresh rate"));
    return m;
}

// display-* lines.
void parse_display(const std::string& key, const std::vector<Token>& t, Description& d) {
    DisplayDesc& v = d.display;
    if (key == "display-adapter") {
        if (t.size() < 6 || !t[2].quoted || !t[3].quoted || !t[4].quoted || !t[5].quoted)
            fail("usage: display-adapter <bb:dd.f> \"description\" \"chip\" \"dac\" \"BIOS text\" [memory=<size>] [service=<name>]");
        uint8_t bus = 0, dev = 0, fn = 0;
        location(t[1].text, &bus, &dev, &fn, true);
        plat::DisplayAdapter& a = v.adapter;
        a.present = true;
        a.bus = bus, a.dev = dev, a.fn = fn;
        a.description = a.adapter_string = t[2].text;
        a.chip = t[3].text;
        a.dac = t[4].text;
        a.bios_string = t[5].text;
        bool found = false;
        for (const auto& f : d.pci)
            if (f.bus == bus && f.dev == dev && f.fn == fn) {
                a.vendor = static_cast<uint16_t>(f.config[0] | f.config[1] << 8);
                a.device = static_cast<uint16_t>(f.config[2] | f.config[3] << 8);
                a.subvendor = static_cast<uint16_t>(f.config[0x2C] | f.config[0x2D] << 8);
                a.subdevice = static_cast<uint16_t>(f.config[0x2E] | f.config[0x2F] << 8);
                found = true;
            }
        if (!found) fail("no PCI function " + t[1].text + " declared before this line");
        auto at = attributes(t, 6, {"memory", "service"});
        if (at.count("service")) a.service = at["service"];
        if (at.count("memory")) a.memory_bytes = size_value(at["memory"]);
        v.present = true;
    } else if (key == "display-mode") {
        if (t.size() < 2) fail("usage: display-mode <w>x<h>x<bits>[@<Hz>]... [times=<n>]");
        size_t last = t.size();
        uint64_t times = 1;
        if (lower(t.back().text).rfind("times=", 0) == 0) {
            times = number(t.back().text.substr(6), 2000, "repeat count");
            --last;
        }
        for (uint64_t n = 0; n < times; ++n)
            for (size_t i = 1; i < last; ++i) {
                if (v.modes.size() >= 4000) fail("a display lists at most 4000 modes");
                v.modes.push_back(display_mode(t[i].text));
            }
    } else if (key == "display-current") {
        need(t, 2, 2, "display-current <w>x<h>x<bits>[@<Hz>]");
        v.current = display_mode(t[1].text);
    } else if (key == "display-refuse") {
        need(t, 2, 2, "display-refuse <w>x<h>x<bits>");
        v.refused.push_back(display_mode(t[1].text));
    } else if (key == "display-edid") {
        if (t.size() < 2) fail("usage: display-edid <bytes> | display-edid monitor \"maker\" <product> <serial> <week> <year> \"name\" \"serial text\" <w>x<h>");
        if (lower(t[1].text) == "monitor") {
            need(t, 10, 10, "display-edid monitor \"maker\" <product> <serial> <week> <year> \"name\" \"serial text\" <w>x<h>x<bits>");
            if (t[2].text.size() != 3) fail("a maker code has three letters");
            v.edid.push_back(plat::make_edid(t[2].text, static_cast<uint16_t>(number(t[3].text, 0xFFFF, "product")),
                                             static_cast<uint32_t>(number(t[4].text, 0xFFFFFFFFull, "serial")),
                                             static_cast<uint8_t>(number(t[5].text, 0xFF, "week")),
                                             static_cast<uint8_t>(number(t[6].text, 0xFF, "year")), t[7].text,
                                             t[8].text, display_mode(t[9].text)));
        } else {
            v.edid.push_back(byte_list(t, 1, 512));
        }
    } else if (key == "display-edid-byte") {
        need(t, 3, 3, "display-edid-byte <offset> <byte>   (changes the last block, checksum left as it is)");
        if (v.edid.empty()) fail("no display-edid block before this line");
        const size_t off = static_cast<size_t>(number(t[1].text, 511, "offset"));
        if (off >= v.edid.back().size()) fail("the block is shorter than that offset");
        v.edid.back()[off] = hex_byte(t[2].text);
    } else if (key == "display-rom") {
        if (t.size() < 2) fail("usage: display-rom <bytes> | display-rom-at <offset> <bytes>");
        v.rom = byte_list(t, 1, 0x20000);
    } else if (key == "display-rom-at") {
        if (t.size() < 3) fail("usage: display-rom-at <offset> <bytes>");
        const size_t off = static_cast<size_t>(number(t[1].text, 0x1FFFF, "offset"));
        const std::vector<uint8_t> bytes = byte_list(t, 2, 0x20000);
        if (v.rom.size() < off + bytes.size()) v.rom.resize(off + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), v.rom.begin() + static_cast<long>(off));
    } else if (key == "display-pitch") {
        need(t, 2, 2, "display-pitch <alignment in bytes>");
        v.pitch_align = static_cast<uint32_t>(number(t[1].text, 65536, "alignment"));
        if (!v.pitch_align) fail("an alignment is at least 1");
    } else if (key == "display-vbe-memory") {
        need(t, 2, 2, "display-vbe-memory <64 KB units>");
        v.vbe_memory_64k = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "memory count"));
    } else {  // display-fault
        if (t.size() < 2) fail("usage: display-fault pixel <x> <y> <colour> | byte <offset> <byte>");
        plat::FrameBufferFault f;
        const std::string kind = lower(t[1].text);
        if (kind == "pixel") {
            need(t, 5, 5, "display-fault pixel <x> <y> <colour 00BBGGRRh>");
            f.kind = plat::FrameBufferFault::Pixel;
            f.x = static_cast<uint32_t>(number(t[2].text, 16383, "x"));
            f.y = static_cast<uint32_t>(number(t[3].text, 16383, "y"));
            f.value = static_cast<uint32_t>(number(t[4].text, 0xFFFFFF, "colour"));
        } else if (kind == "byte") {
            need(t, 4, 4, "display-fault byte <offset> <byte>");
            f.kind = plat::FrameBufferFault::Byte;
            f.offset = static_cast<uint32_t>(number(t[2].text, 0xFFFFFFFFull, "offset"));
            f.value = hex_byte(t[3].text);
        } else {
            fail("a display fault is a pixel or a byte");
        }
        v.faults.push_back(f);
    }
}

// scsi-adapter, scsi-unit and scsi-fault lines.
void parse_scsi(const std::string& key, const std::vector<Token>& t, Description& d) {
    if (key == "scsi-adapter") {
        if (t.size() < 2) fail("usage: scsi-adapter <number> [buses=<n>] [array=yes|no]");
        ScsiAdapterDesc a;
        a.number = static_cast<uint8_t>(number(t[1].text, 7, "adapter number"));
        if (a.number != d.scsi.adapters.size())
            fail("SCSI adapters are numbered from 0 in order; this one would be " + std::to_string(d.scsi.adapters.size()));
        auto at = attributes(t, 2, {"buses", "array"});
        if (at.count("buses")) a.buses = static_cast<unsigned>(number(at["buses"], 32, "bus count"));
        if (a.buses == 0) fail("an adapter has at least one bus");
        if (at.count("array")) a.array = yes_no(at["array"]);
        d.scsi.adapters.push_back(a);
    } else if (key == "scsi-unit") {
        if (t.size() < 6 || !t[3].quoted || !t[4].quoted || !t[5].quoted)
            fail("usage: scsi-unit <a:b:t:l> <kind> \"vendor\" \"product\" \"revision\" [\"serial\"] [key=value...]");
        ScsiUnitDesc u;
        scsi_address(t[1].text, &u.adapter, &u.bus, &u.target, &u.lun);
        if (u.adapter >= d.scsi.adapters.size()) fail("no SCSI adapter " + std::to_string(u.adapter) + " declared before this line");
        if (u.bus >= d.scsi.adapters[u.adapter].buses) fail("adapter " + std::to_string(u.adapter) + " has no bus " + std::to_string(u.bus));
        for (const auto& o : d.scsi.units)
            if (o.adapter == u.adapter && o.bus == u.bus && o.target == u.target && o.lun == u.lun)
                fail("SCSI unit " + t[1].text + " declared twice");
        u.kind = lower(t[2].text);
        if (!scsi_target_kind_known(u.kind)) fail("unknown SCSI unit kind '" + t[2].text + "' (" + scsi_target_kinds() + ")");
        u.vendor = t[3].text;
        u.product = t[4].text;
        u.revision = t[5].text;
        size_t first = 6;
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
        if (u.tapes > u.storage_slots) fail("more cartridges than storage slots");
        if (at.count("drive-ids")) {
            const std::string& list = at["drive-ids"];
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
        if (at.count("self-test-seconds")) u.self_test_seconds = static_cast<uint32_t>(number(at["self-test-seconds"], 0xFFFF, "seconds"));
        if (at.count("blocks")) u.blocks = number(at["blocks"], 0xFFFFFFFFull, "block count");
        if (at.count("block-size")) {
            u.block_size = static_cast<uint32_t>(number(at["block-size"], 65536, "block size"));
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
                uint8_t addr = static_cast<uint8_t>(number("0x" + item, 0xFF, "I2C address"));
                if (addr == 0) fail("I2C address 0 is no device");
                u.i2c_devices.push_back(addr);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        d.scsi.units.push_back(u);
    } else {  // scsi-fault
        if (t.size() != 3) fail("usage: scsi-fault <a:b:t:l> bad-block=<lba>|protected-block=<lba>|not-ready=<commands>|sense=<op>:<key>/<asc>/<ascq>|hang=<op>|write-fault=<lba>|lost-write=<lba>|gate=refuse|self-test=<status>|grown-defects=<n>|stuck-nvram=<offset>|move=never|element-length=<n>");
        ScsiUnitDesc& u = scsi_unit_at(d, t[1].text);
        auto at = attributes(t, 2, {"bad-block", "protected-block", "not-ready", "sense", "hang", "write-fault", "lost-write", "gate",
                                   "self-test", "grown-defects", "stuck-nvram", "move", "element-length"});
        if (at.count("stuck-nvram")) u.stuck_nvram.insert(static_cast<uint8_t>(number(at["stuck-nvram"], 255, "NVRAM offset")));
        if (at.count("move")) {
            if (at["move"] != "never") fail("move=never");
            u.move_never_ends = true;
        }
        if (at.count("element-length")) u.element_length = static_cast<uint16_t>(number(at["element-length"], 0xFFFF, "descriptor length"));
        if (at.count("self-test")) u.self_test_result = static_cast<uint8_t>(number(at["self-test"], 15, "self-test status"));
        if (at.count("grown-defects")) u.grown_defects = static_cast<uint32_t>(number(at["grown-defects"], 8191, "defect count"));
        if (at.count("write-fault")) u.write_faults.insert(number(at["write-fault"], 0xFFFFFFFFull, "block address"));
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
}

class Parser {
public:
    explicit Parser(Description& d) : d_(d) {}

    void line(const std::vector<Token>& t) {
        if (t.empty()) return;
        if (t[0].quoted) fail("a line starts with a setting name, not a quoted text");
        std::string key = lower(t[0].text);
        if (structure_) return structure_line(key, t);
        setting(key, t);
    }

    void finish() {
        if (structure_) fail("the structure begun on line " + std::to_string(structure_line_) + " has no \"end\"");
    }
    bool in_structure() const { return structure_ != nullptr; }
    int line_number = 0;

private:
    void structure_line(const std::string& key, const std::vector<Token>& t) {
        SmbiosStructureDesc& s = *structure_;
        auto offset = [&](size_t i, unsigned width) {
            uint64_t o = number(i < t.size() ? t[i].text : "", 0xFF, "offset");
            if (o < 4) fail("offsets 0-3 hold the structure header");
            if (o + width > 0x100) fail("field runs past offset FFh");
            return static_cast<size_t>(o - 4);
        };
        if (key == "end") {
            need(t, 1, 1, "end");
            structure_ = nullptr;
        } else if (key == "byte" || key == "word" || key == "dword" || key == "qword") {
            unsigned width = key == "byte" ? 1 : key == "word" ? 2 : key == "dword" ? 4 : 8;
            need(t, 3, 3, "byte|word|dword|qword <offset> <value>");
            size_t o = offset(1, width);
            uint64_t max = width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
            put(s.formatted, o, number(t[2].text, max, "value"), width);
        } else if (key == "bytes") {
            if (t.size() < 3) fail("usage: bytes <offset> <byte>...");
            std::vector<uint8_t> b = byte_list(t, 2, 0x100);
            size_t o = offset(1, static_cast<unsigned>(b.size()));
            for (size_t i = 0; i < b.size(); ++i) put(s.formatted, o + i, b[i], 1);
        } else if (key == "string") {
            need(t, 3, 3, "string <offset> \"text\"");
            if (!t[2].quoted) fail("string needs a quoted text");
            size_t o = offset(1, 1);
            if (t[2].text.find('\0') != std::string::npos) fail("a string cannot hold a zero byte");
            if (t[2].text.empty()) {
                put(s.formatted, o, 0, 1);
            } else {
                if (s.strings.size() >= 255) fail("more than 255 strings");
                s.strings.push_back(t[2].text);
                put(s.formatted, o, s.strings.size(), 1);
            }
        } else if (key == "strings") {
            if (t.size() < 2) fail("usage: strings \"text\"...");
            for (size_t i = 1; i < t.size(); ++i) {
                if (!t[i].quoted || t[i].text.empty()) fail("strings takes non-empty quoted texts");
                s.strings.push_back(t[i].text);
            }
        } else if (key == "length") {
            need(t, 2, 2, "length <formatted length>");
            s.length = static_cast<unsigned>(number(t[1].text, 0xFF, "length"));
        } else {
            fail("unknown structure line '" + t[0].text + "' (byte, word, dword, qword, bytes, string, strings, length, end)");
        }
    }

    void setting(const std::string& key, const std::vector<Token>& t) {
        auto addr = [&](const std::string& s, uint32_t max = 0xFFFFFFFFu) {
            return static_cast<uint32_t>(number(s, max, "address"));
        };
        auto opt_addr = [&](const char* usage) -> std::optional<uint32_t> {
            need(t, 2, 2, usage);
            if (lower(t[1].text) == "none") return std::nullopt;
            uint32_t a = addr(t[1].text, 0xFFFF0);
            if (a & 0xF) fail("'" + t[1].text + "' is not on a paragraph (16-byte) boundary");
            if (a < 0xE0000) fail("'" + t[1].text + "' lies below the ROM area E0000h-FFFFFh");
            return a;
        };
        if (key == "name") {
            if (t.size() < 2) fail("usage: name <text>");
            d_.name.clear();
            for (size_t i = 1; i < t.size(); ++i) d_.name += (i > 1 ? " " : "") + t[i].text;
        } else if (key == "processors") {
            need(t, 2, 2, "processors <count>");
            d_.processors = static_cast<unsigned>(number(t[1].text, 64, "processor count"));
            if (d_.processors == 0) fail("a machine has at least one processor");
        } else if (processor_setting(key, t)) {
        } else if (key == "memory") {
            need(t, 2, 2, "memory <size, e.g. 4M>");
            d_.memory = size_value(t[1].text);
            if (d_.memory < (1u << 20) || d_.memory > (256u << 20)) fail("memory must be 1M to 256M");
        } else if (key == "memory-stuck") {
            need(t, 4, 4, "memory-stuck <address> <bit 0-31> 0|1");
            MemoryFault f;
            f.address = cell_address(t[1].text);
            f.mask = 1u << number(t[2].text, 31, "bit");
            f.value = number(t[3].text, 1, "bit value") ? f.mask : 0;
            d_.memory_faults.push_back(f);
        } else if (key == "memory-coupling") {
            need(t, 4, 4, "memory-coupling <aggressor> <victim> <bit 0-31>");
            MemoryFault f;
            f.kind = MemoryFault::Kind::Coupling;
            f.address = cell_address(t[1].text);
            f.other = cell_address(t[2].text);
            f.mask = 1u << number(t[3].text, 31, "bit");
            if (f.address == f.other) fail("a cell cannot couple to itself");
            d_.memory_faults.push_back(f);
        } else if (key == "memory-alias") {
            need(t, 3, 4, "memory-alias <address> <address it reaches> [size]");
            MemoryFault f;
            f.kind = MemoryFault::Kind::Alias;
            f.address = cell_address(t[1].text);
            f.other = cell_address(t[2].text);
            if (t.size() == 4) f.size = size_value(t[3].text);
            if (f.size == 0 || f.size % 4) fail("an alias covers whole cells (a multiple of 4 bytes)");
            const uint64_t a = f.address, o = f.other, n = f.size;
            if (a < o + n && o < a + n) fail("an alias cannot overlap the cells it reaches");
            if (a + n > 0x100000000ull || o + n > 0x100000000ull) fail("the alias runs past 4 GiB");
            d_.memory_faults.push_back(f);
        } else if (key == "cmos") {
            if (t.size() < 3) fail("usage: cmos <index> <byte>...");
            unsigned index = static_cast<unsigned>(number(t[1].text, 0xFF, "CMOS index"));
            std::vector<uint8_t> b = byte_list(t, 2, 0x100);
            if (index + b.size() > 0x100) fail("CMOS bytes run past index FFh");
            for (size_t i = 0; i < b.size(); ++i) d_.cmos[index + i] = b[i];
        } else if (key == "cmos-stuck") {
            need(t, 3, 3, "cmos-stuck <index> <byte>");
            const unsigned index = static_cast<unsigned>(number(t[1].text, 0xFF, "CMOS index"));
            if (index < 0x0E) fail("only CMOS RAM (0Eh-FFh) can be stuck");
            d_.cmos_stuck[index] = static_cast<int16_t>(number(t[2].text, 0xFF, "CMOS byte"));
        } else if (key == "cmos-unwritable") {
            if (t.size() < 2) fail("usage: cmos-unwritable <index>...");
            for (size_t i = 1; i < t.size(); ++i) {
                const unsigned index = static_cast<unsigned>(number(t[i].text, 0xFF, "CMOS index"));
                if (index < 0x0E) fail("only CMOS RAM (0Eh-FFh) can be unwritable");
                d_.cmos_unwritable[index] = true;
            }
        } else if (key == "refresh") {
            if (t.size() < 2) fail("usage: refresh toggling [<high ns> <low ns>]|stuck-low|stuck-high");
            const std::string v = lower(t[1].text);
            if (v == "stuck-low" || v == "stuck-high") {
                need(t, 2, 2, "refresh stuck-low|stuck-high");
                d_.refresh = v == "stuck-low" ? 1 : 2;
            } else if (v == "toggling") {
                if (t.size() != 2 && t.size() != 4) fail("usage: refresh toggling [<high ns> <low ns>]");
                d_.refresh = 0;
                if (t.size() == 4) {
                    d_.refresh_high_ns = number(t[2].text, 1000000000, "refresh time");
                    d_.refresh_low_ns = number(t[3].text, 1000000000, "refresh time");
                }
            } else {
                fail("usage: refresh toggling [<high ns> <low ns>]|stuck-low|stuck-high");
            }
        } else if (key == "cmos-bank2") {
            need(t, 2, 2, "cmos-bank2 yes|no");
            d_.cmos_bank2 = yes_no(t[1].text);
        } else if (key == "rtc") {
            need(t, 3, 3, "rtc <yyyy-mm-dd> <hh:mm:ss>");
            int y, mo, da, h, mi, s;
            char extra;
            if (std::sscanf(t[1].text.c_str(), "%d-%d-%d%c", &y, &mo, &da, &extra) != 3 ||
                std::sscanf(t[2].text.c_str(), "%d:%d:%d%c", &h, &mi, &s, &extra) != 3)
                fail("usage: rtc <yyyy-mm-dd> <hh:mm:ss>");
            if (y < 1900 || y > 2099 || mo < 1 || mo > 12 || da < 1 || da > 31 || h < 0 || h > 23 || mi < 0 ||
                mi > 59 || s < 0 || s > 59)
                fail("rtc time out of range");
            d_.rtc_start_set = true;
            d_.rtc_start = {y, mo, da, 0, h, mi, s, 0};
        } else if (key == "rtc-format") {
            need(t, 3, 3, "rtc-format bcd|binary 24h|12h");
            std::string f = lower(t[1].text), h = lower(t[2].text);
            if ((f != "bcd" && f != "binary") || (h != "24h" && h != "12h")) fail("usage: rtc-format bcd|binary 24h|12h");
            d_.rtc_binary = f == "binary";
            d_.rtc_12h = h == "12h";
        } else if (key == "rtc-uip") {
            need(t, 2, 2, "rtc-uip off|stuck");
            std::string v = lower(t[1].text);
            if (v != "off" && v != "stuck") fail("usage: rtc-uip off|stuck");
            d_.rtc_uip_stuck = v == "stuck";
        } else if (key == "eisa-signature") {
            need(t, 2, 2, "eisa-signature <four characters>|none");
            std::string v = t[1].text;
            if (lower(v) == "none" && !t[1].quoted) v.clear();
            else if (v.size() != 4) fail("the EISA signature is four characters");
            d_.eisa_signature = v;
        } else if (key == "eisa-id") {
            need(t, 5, 5, "eisa-id <byte C80h> <byte C81h> <byte C82h> <byte C83h>");
            std::vector<uint8_t> b = byte_list(t, 1, 4);
            for (int i = 0; i < 4; ++i) d_.eisa_id[i] = b[i];
            d_.eisa_ports = true;
        } else if (key == "cpu-step") {
            need(t, 2, 2, "cpu-step <word>");
            d_.cpu_step = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "stepping"));
            d_.eisa_ports = true;
        } else if (key == "acpi-pm") {
            need(t, 2, 2, "acpi-pm <port>|none");
            if (lower(t[1].text) == "none") d_.acpi_pm.reset();
            else d_.acpi_pm = static_cast<uint16_t>(number(t[1].text, 0xFFF0, "port"));
        } else if (key == "chipset") {
            need(t, 2, 2, "chipset <kinds A-L>|ports");
            d_.chipset = true;
            if (lower(t[1].text) != "ports") {
                for (char c : t[1].text) {
                    const char k = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                    if (k < 'A' || k > 'L') fail("chipset kinds are letters A to L, or ports");
                    d_.chipset_kinds += k;
                }
            }
        } else if (key == "superio") {
            parse_superio(t);
        } else if (key == "pci") {
            if (t.size() < 2) fail("usage: pci <bb:dd.f> vendor=.. device=.. class=.. [key=value...]");
            PciFunctionDesc p;
            location(t[1].text, &p.bus, &p.dev, &p.fn, true);
            for (auto& q : d_.pci)
                if (q.bus == p.bus && q.dev == p.dev && q.fn == p.fn) fail("pci function " + t[1].text + " declared twice");
            auto a = attributes(t, 2, {"vendor", "device", "class", "rev", "header", "subsys", "irq-pin", "irq-line",
                                       "command", "status"});
            if (!a.count("vendor") || !a.count("device")) fail("a pci function needs vendor= and device=");
            auto put16 = [&](unsigned off, uint32_t v) { p.config[off] = uint8_t(v); p.config[off + 1] = uint8_t(v >> 8); };
            put16(0x00, static_cast<uint32_t>(number(a["vendor"], 0xFFFF, "vendor id")));
            put16(0x02, static_cast<uint32_t>(number(a["device"], 0xFFFF, "device id")));
            if (a.count("command")) put16(0x04, static_cast<uint32_t>(number(a["command"], 0xFFFF, "command")));
            put16(0x06, a.count("status") ? static_cast<uint32_t>(number(a["status"], 0xFFFF, "status")) : 0x0280);
            if (a.count("rev")) p.config[0x08] = static_cast<uint8_t>(number(a["rev"], 0xFF, "revision"));
            if (a.count("class")) {
                uint32_t c = static_cast<uint32_t>(number(a["class"], 0xFFFFFF, "class code"));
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
                unsigned off = (p.config[0x0E] & 0x7F) == 2 ? 0x40 : 0x2C;
                put16(off, static_cast<uint32_t>(number(s.substr(0, colon), 0xFFFF, "subsystem vendor")));
                put16(off + 2, static_cast<uint32_t>(number(s.substr(colon + 1), 0xFFFF, "subsystem id")));
            }
            if (a.count("irq-pin")) p.config[0x3D] = static_cast<uint8_t>(number(a["irq-pin"], 4, "interrupt pin"));
            if (a.count("irq-line")) p.config[0x3C] = static_cast<uint8_t>(number(a["irq-line"], 0xFF, "interrupt line"));
            d_.pci.push_back(p);
        } else if (key == "pci-bar") {
            need(t, 6, 6, "pci-bar <bb:dd.f> <index 0-5> io|mem <address> <size>");
            PciFunctionDesc& p = pci_at(d_, t[1].text);
            PciFunctionDesc::Bar b;
            b.index = static_cast<unsigned>(number(t[2].text, 5, "base register index"));
            std::string kind = lower(t[3].text);
            if (kind != "io" && kind != "mem") fail("base register kind is io or mem");
            b.io = kind == "io";
            b.address = addr(t[4].text);
            b.size = size_value(t[5].text);
            if (b.size && (b.size & (b.size - 1))) fail("base register size must be a power of two");
            p.bars.push_back(b);
        } else if (key == "ohci-1394") {
            if (t.size() < 2) fail("usage: ohci-1394 <bb:dd.f> [self-id=<address>] [nodes=<n>] [ports=<1-3>] [key=yes...]");
            PciFunctionDesc& p = pci_at(d_, t[1].text);
            Ohci1394Desc o;
            o.bus = p.bus, o.dev = p.dev, o.fn = p.fn;
            auto a = attributes(t, 2, {"self-id", "nodes", "ports", "short-self-id", "self-id-error", "silent", "prefetchable"});
            if (a.count("self-id")) o.self_id_buffer = addr(a["self-id"]);
            if (a.count("nodes")) o.nodes = static_cast<unsigned>(number(a["nodes"], 63, "node count"));
            if (a.count("ports")) o.ports = static_cast<unsigned>(number(a["ports"], 3, "port count"));
            if (a.count("short-self-id")) o.short_self_id = yes_no(a["short-self-id"]);
            if (a.count("self-id-error")) o.self_id_error = yes_no(a["self-id-error"]);
            if (a.count("silent")) o.silent = yes_no(a["silent"]);
            if (a.count("prefetchable")) o.prefetchable = yes_no(a["prefetchable"]);
            bool bar0 = false;
            for (const auto& b : p.bars) bar0 = bar0 || (b.index == 0 && !b.io && b.size >= Ohci1394::kRegisterBytes);
            if (!bar0) fail("an OHCI controller needs a memory base register 0 of 2K or more declared before it");
            d_.ohci1394.push_back(o);
        } else if (key == "pci-config") {
            if (t.size() < 4) fail("usage: pci-config <bb:dd.f> <offset> <byte>...");
            PciFunctionDesc& p = pci_at(d_, t[1].text);
            unsigned off = static_cast<unsigned>(number(t[2].text, 0xFF, "offset"));
            std::vector<uint8_t> b = byte_list(t, 3, 0x100);
            if (off + b.size() > 0x100) fail("configuration bytes run past offset FFh");
            for (size_t i = 0; i < b.size(); ++i) p.config[off + i] = b[i];
        } else if (key == "irq-route") {
            if (t.size() < 2) fail("usage: irq-route <bb:dd> slot=<n> a=<link>:<bitmap> ...");
            IrqRouteDesc r;
            location(t[1].text, &r.bus, &r.dev, nullptr, false);
            auto a = attributes(t, 2, {"slot", "a", "b", "c", "d"});
            if (a.count("slot")) r.slot = static_cast<uint8_t>(number(a["slot"], 0xFF, "slot"));
            const char* pins[] = {"a", "b", "c", "d"};
            for (int i = 0; i < 4; ++i) {
                if (!a.count(pins[i])) continue;
                const std::string& v = a[pins[i]];
                size_t colon = v.find(':');
                if (colon == std::string::npos) fail("an interrupt pin is <link>:<bitmap>");
                r.link[i] = static_cast<uint8_t>(number(v.substr(0, colon), 0xFF, "link"));
                r.bitmap[i] = static_cast<uint16_t>(number(v.substr(colon + 1), 0xFFFF, "bitmap"));
            }
            d_.irq_routes.push_back(r);
        } else if (key == "irq-exclusive") {
            need(t, 2, 2, "irq-exclusive <bitmap>");
            d_.irq_exclusive = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "bitmap"));
        } else if (key == "pir-table") {
            d_.pir_table = opt_addr("pir-table <address>|none");
        } else if (parse_input(key, t, d_)) {
        } else if (parse_arrays(key, t, d_)) {
        } else if (parse_fc(key, t, d_)) {
        } else if (parse_fc_chip(key, t, d_)) {
        } else if (parse_comm(key, t, d_) || parse_isdn(key, t, d_)) {
        } else if (key == "smbios") {
            need(t, 2, 2, "smbios <major>.<minor>|none");
            if (lower(t[1].text) == "none") { d_.smbios = false; return; }
            unsigned maj, min;
            char extra;
            if (std::sscanf(t[1].text.c_str(), "%u.%u%c", &maj, &min, &extra) != 2 || maj < 2 || maj > 3 || min > 99)
                fail("usage: smbios <major>.<minor>|none (2.0 to 3.99)");
            d_.smbios = true;
            d_.smbios_major = static_cast<uint8_t>(maj);
            d_.smbios_minor = static_cast<uint8_t>(min);
        } else if (key == "smbios-entry") {
            auto a = opt_addr("smbios-entry <address>");
            if (!a) fail("smbios-entry takes an address; use \"smbios none\" for no table");
            d_.smbios_entry = *a;
        } else if (key == "smbios-table") {
            need(t, 2, 2, "smbios-table <address>");
            d_.smbios_table = addr(t[1].text);
        } else if (key == "smbios-count") {
            need(t, 2, 2, "smbios-count <n>");
            d_.smbios_count = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "count"));
        } else if (key == "smbios-length") {
            need(t, 2, 2, "smbios-length <n>");
            d_.smbios_length = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "length"));
        } else if (key == "smbios-checksum") {
            need(t, 2, 2, "smbios-checksum bad");
            if (lower(t[1].text) != "bad") fail("usage: smbios-checksum bad");
            d_.smbios_bad_checksum = true;
        } else if (key == "smbios-end-marker") {
            need(t, 2, 2, "smbios-end-marker yes|no");
            d_.smbios_end_marker = yes_no(t[1].text);
        } else if (key == "smbios-clear") {
            need(t, 1, 1, "smbios-clear");
            d_.structures.clear();
            d_.smbios_tail.clear();
        } else if (key == "smbios-tail") {
            if (t.size() < 2) fail("usage: smbios-tail <byte>...");
            std::vector<uint8_t> b = byte_list(t, 1);
            d_.smbios_tail.insert(d_.smbios_tail.end(), b.begin(), b.end());
        } else if (key == "structure") {
            need(t, 2, 3, "structure <type> [handle]");
            SmbiosStructureDesc s;
            s.type = static_cast<uint8_t>(number(t[1].text, 0xFF, "structure type"));
            if (t.size() == 3) s.handle = static_cast<uint16_t>(number(t[2].text, 0xFFFF, "handle"));
            d_.structures.push_back(s);
            structure_ = &d_.structures.back();
            structure_line_ = line_number;
        } else if (key == "sit") {
            d_.sit = opt_addr("sit <address>|none");
            if (d_.sit && *d_.sit < 0xF0000) fail("the \"!SIT\" table must lie in F0000h-FFFFFh (its pointer is 16-bit)");
        } else if (key == "sit-clear") {
            need(t, 1, 1, "sit-clear");
            d_.sit_entries.clear();
        } else if (key == "sit-entry") {
            if (t.size() < 2) fail("usage: sit-entry <type> <byte>...");
            uint8_t type = static_cast<uint8_t>(number(t[1].text, 0xFF, "entry type"));
            if (type == 0) fail("type 0 ends the chain; it is added by itself");
            std::vector<uint8_t> b = byte_list(t, 2, 0xFF);
            d_.sit_entries.emplace_back(type, b);
        } else if (key == "bios32") {
            d_.bios32 = opt_addr("bios32 <address>|none");
        } else if (key == "bios32-checksum") {
            need(t, 2, 2, "bios32-checksum bad");
            if (lower(t[1].text) != "bad") fail("usage: bios32-checksum bad");
            d_.bios32_bad_checksum = true;
        } else if (key == "bios32-services") {
            d_.bios32_services.clear();
            for (size_t i = 1; i < t.size(); ++i) {
                std::string s = t[i].text;
                if (s != "$PCI" && s != "$CRU" && s != "$CLM") fail("unknown BIOS32 service '" + s + "' ($PCI, $CRU, $CLM)");
                d_.bios32_services.push_back(s);
            }
        } else if (key == "pnp") {
            d_.pnp = opt_addr("pnp <address>|none");
        } else if (key == "pnp-code") {
            need(t, 3, 3, "pnp-code <base> <entry offset>");
            d_.pnp_code_base = addr(t[1].text, 0xFFFF0);
            d_.pnp_entry = static_cast<uint16_t>(number(t[2].text, 0xFFFF, "entry offset"));
            if (d_.pnp_code_base + d_.pnp_entry >= 0x100000) fail("the Plug and Play entry lies above 1 MiB");
        } else if (key == "pnp-data") {
            need(t, 2, 2, "pnp-data <base>");
            d_.pnp_data_base = addr(t[1].text, 0xFFFF0);
        } else if (key == "pnp-checksum") {
            need(t, 2, 2, "pnp-checksum bad");
            if (lower(t[1].text) != "bad") fail("usage: pnp-checksum bad");
            d_.pnp_bad_checksum = true;
        } else if (key == "pnp-result") {
            need(t, 2, 2, "pnp-result <code>");
            d_.pnp_result = static_cast<uint16_t>(number(t[1].text, 0xFFFF, "result"));
        } else if (key == "pnp-node") {
            if (t.size() < 5) fail("usage: pnp-node <id, e.g. PNP0C01> <type byte> <byte> <byte> [resource bytes...]");
            PnpNodeDesc n;
            n.id = eisa_id(t[1].text);
            for (int i = 0; i < 3; ++i) n.type[i] = hex_byte(t[2 + i].text);
            n.resources = byte_list(t, 5, 0x400);
            d_.pnp_nodes.push_back(n);
        } else if (key == "spd") {
            if (t.size() < 3) fail("usage: spd <device> <byte>...");
            uint8_t dev = static_cast<uint8_t>(number(t[1].text, 0xFF, "device number"));
            std::vector<uint8_t> b = byte_list(t, 2, 0x200);
            auto& e = d_.spd[dev];
            e.insert(e.end(), b.begin(), b.end());
            if (e.size() > 0x200) fail("an SPD EEPROM holds at most 512 bytes");
        } else if (key == "spd-stuck") {
            need(t, 4, 4, "spd-stuck <device> <offset> <byte>");
            uint8_t dev = static_cast<uint8_t>(number(t[1].text, 0xFF, "device number"));
            uint16_t at = static_cast<uint16_t>(number(t[2].text, 0x1FF, "offset"));
            d_.spd_faults[dev].stuck[at] = hex_byte(t[3].text);
        } else if (key == "spd-keep-writes") {
            need(t, 3, 3, "spd-keep-writes <device> <writes>");
            uint8_t dev = static_cast<uint8_t>(number(t[1].text, 0xFF, "device number"));
            d_.spd_faults[dev].keep_writes = static_cast<int32_t>(number(t[2].text, 0xFFFF, "write count"));
        } else if (key == "feature") {
            need(t, 3, 3, "feature <index> <byte>");
            d_.feature_bytes[static_cast<uint16_t>(number(t[1].text, 0xFFFF, "index"))] = hex_byte(t[2].text);
        } else if (key == "temperature") {
            need(t, 5, 5, "temperature <selector 1> <selector 2> <value> <second value>");
            uint16_t sel = static_cast<uint16_t>(number(t[1].text, 0xFF, "selector") << 8 | number(t[2].text, 0xFF, "selector"));
            d_.temperatures[sel] = {static_cast<uint16_t>(number(t[3].text, 0xFFFF, "value")),
                                    static_cast<uint8_t>(number(t[4].text, 0xFF, "value"))};
        } else if (key == "chassis-serial" || key == "asset-tag") {
            need(t, 2, 2, "chassis-serial|asset-tag \"text\"");
            if (!t[1].quoted) fail(key + " needs a quoted text");
            size_t max = key == "chassis-serial" ? 16 : 78;
            if (t[1].text.size() > max) fail(key + " holds at most " + std::to_string(max) + " characters");
            (key == "chassis-serial" ? d_.chassis_serial : d_.asset_tag) = t[1].text;
        } else if (key == "uid-light" || key == "health-light" || key == "qbo-jumper") {
            need(t, 2, 2, "uid-light|health-light|qbo-jumper <byte>");
            uint8_t v = static_cast<uint8_t>(number(t[1].text, 0xFF, "value"));
            (key == "uid-light" ? d_.uid_light : key == "health-light" ? d_.health_light : d_.qbo_jumper) = v;
        } else if (key == "gdt-free") {
            if (t.size() < 2) fail("usage: gdt-free <selector>...");
            d_.gdt_free.clear();
            for (size_t i = 1; i < t.size(); ++i) {
                uint16_t s = static_cast<uint16_t>(number(t[i].text, 0xFFF8, "selector"));
                if (s & 7) fail("a selector is a multiple of 8");
                if (s < 0x80) fail("selectors below 80h belong to the system");
                d_.gdt_free.push_back(s);
            }
        } else if (key == "bda-com" || key == "bda-lpt") {
            size_t max = key == "bda-com" ? 4 : 3;
            if (t.size() > max + 1) fail(key + " takes at most " + std::to_string(max) + " ports");
            std::vector<uint16_t> ports;
            for (size_t i = 1; i < t.size(); ++i) ports.push_back(static_cast<uint16_t>(number(t[i].text, 0xFFFF, "port")));
            (key == "bda-com" ? d_.bda_com : d_.bda_lpt) = ports;
        } else if (key == "base-memory") {
            need(t, 2, 2, "base-memory <KiB>");
            d_.base_memory_kb = static_cast<uint16_t>(number(t[1].text, 640, "base memory"));
        } else if (key == "ac" || key == "battery" || key == "battery-bios" || key == "printer" || key == "print-jobs") {
            parse_power(key, t, d_);
        } else if (key == "lpt" || key == "lpt-fault" || key == "lpt-board") {
            parse_lpt(key, t, d_);
        } else if (key == "clock-rate") {
            need(t, 2, 2, "clock-rate <times real time>");
            d_.clock_rate = static_cast<uint32_t>(number(t[1].text, 1000, "clock rate"));
            if (d_.clock_rate == 0) fail("a clock rate of at least 1");
        } else if (key == "self-test-time") {
            need(t, 2, 2, "self-test-time <seconds>");
            d_.self_test_seconds = static_cast<uint32_t>(number(t[1].text, 0xFFFF, "seconds"));
        } else if (key == "scsi-adapter" || key == "scsi-unit" || key == "scsi-fault") {
            parse_scsi(key, t, d_);
        } else if (key == "ata-drive" || key == "ata-channel" || key == "ata-attribute" || key == "ata-fault" ||
                   key == "floppy") {
            parse_drives(key, t, d_);
        } else if (key == "nic" || key == "nic-counter" || key == "net-dns" || key == "net-host" ||
                   key == "net-domain" || key == "net-netbios" || key == "echo-server") {
            parse_net(key, t, d_);
        } else if (key.rfind("sound-", 0) == 0 &&
                   (key == "sound-codec" || key == "sound-midi" || key == "sound-aux" || key == "sound-mpeg" ||
                    key == "sound-fixture" || key == "sound-jacks" || key == "sound-fault" || key == "sound-mic" ||
                    key == "sound-relay" || key == "sound-plux872")) {
            parse_sound(key, t, d_);
        } else if (key.rfind("display-", 0) == 0 &&
                   (key == "display-adapter" || key == "display-mode" || key == "display-current" ||
                    key == "display-refuse" || key == "display-edid" || key == "display-edid-byte" ||
                    key == "display-rom" || key == "display-rom-at" || key == "display-pitch" ||
                    key == "display-vbe-memory" || key == "display-fault")) {
            parse_display(key, t, d_);
        } else if (key == "end") {
            fail("\"end\" without a structure");
        } else {
            fail("unknown setting '" + t[0].text + "'");
        }
    }

    // The processor settings; a last word "cpu=<n>" (1-64) names one
    // processor, else every processor takes the value.
    bool processor_setting(const std::string& key, std::vector<Token> t) {
        static const char* const kKeys[] = {"cpu-clock", "cpu-cr0", "cpu-cr4", "cpu-inactive", "mca-banks",
                                            "mca-ctl", "mca-status", "mca-fill-error", "msr-fault",
                                            "fpu-divide", "fpu-flip"};
        bool known = false;
        for (const char* k : kKeys) known = known || key == k;
        if (!known) return false;
        unsigned first = 0, last = kSimMaxProcessors - 1;
        if (t.size() > 1 && lower(t.back().text).rfind("cpu=", 0) == 0) {
            const auto n = static_cast<unsigned>(number(t.back().text.substr(4), kSimMaxProcessors, "processor"));
            if (n == 0) fail("processors count from 1");
            first = last = n - 1;
            t.pop_back();
        }
        auto each = [&](const std::function<void(ProcessorDesc&)>& set) {
            for (unsigned i = first; i <= last; ++i) set(d_.cpus[i]);
        };
        auto bank = [&](const std::string& text) {
            return static_cast<uint8_t>(number(text, 31, "bank"));
        };
        if (key == "cpu-clock") {
            need(t, 2, 2, "cpu-clock <MHz> [cpu=<n>]");
            const auto mhz = static_cast<uint32_t>(number(t[1].text, 100000, "clock"));
            each([&](ProcessorDesc& p) { p.clock_mhz = mhz; });
        } else if (key == "cpu-cr0" || key == "cpu-cr4") {
            need(t, 2, 2, "cpu-cr0|cpu-cr4 <value> [cpu=<n>]");
            const auto v = static_cast<uint32_t>(number(t[1].text, 0xFFFFFFFFu, "register value"));
            each([&](ProcessorDesc& p) { (key == "cpu-cr0" ? p.cr0 : p.cr4) = v; });
        } else if (key == "cpu-inactive") {
            need(t, 1, 1, "cpu-inactive cpu=<n>");
            if (first != last) fail("usage: cpu-inactive cpu=<n>");
            each([](ProcessorDesc& p) { p.active = false; });
        } else if (key == "mca-banks") {
            need(t, 2, 2, "mca-banks <0-32> [cpu=<n>]");
            const auto n = static_cast<uint8_t>(number(t[1].text, 32, "bank count"));
            each([&](ProcessorDesc& p) { p.mca_banks = n; });
        } else if (key == "mca-ctl") {
            need(t, 2, 2, "mca-ctl yes|no [cpu=<n>]");
            const bool on = yes_no(t[1].text);
            each([&](ProcessorDesc& p) { p.mcg_ctl = on; });
        } else if (key == "mca-status" || key == "mca-fill-error") {
            need(t, 3, 3, "mca-status|mca-fill-error <bank> <64-bit status> [cpu=<n>]");
            const uint8_t b = bank(t[1].text);
            const uint64_t v = number(t[2].text, ~0ull, "status");
            each([&](ProcessorDesc& p) { (key == "mca-status" ? p.mca_status : p.mca_fill_error)[b] = v; });
        } else if (key == "msr-fault") {
            need(t, 2, 2, "msr-fault <register> [cpu=<n>]");
            const auto index = static_cast<uint32_t>(number(t[1].text, 0xFFFFFFFFu, "register"));
            each([&](ProcessorDesc& p) { p.msr_faults.insert(index); });
        } else if (key == "fpu-divide") {
            need(t, 4, 4, "fpu-divide <dividend> <divisor> <quotient>");
            d_.fpu.divide.push_back({real(t[1].text), real(t[2].text), real(t[3].text)});
        } else {
            need(t, 3, 3, "fpu-flip add|sub|mul|div <bit 0-63>");
            static const char* const kOps[] = {"add", "sub", "mul", "div"};
            int op = -1;
            for (int i = 0; i < 4; ++i)
                if (lower(t[1].text) == kOps[i]) op = i;
            if (op < 0) fail("fpu-flip: add, sub, mul or div, not '" + t[1].text + "'");
            d_.fpu.flip_bit[op] = static_cast<int>(number(t[2].text, 63, "bit"));
        }
        return true;
    }

    static double real(const std::string& text) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || !end || *end != '\0') fail("bad number '" + text + "'");
        return v;
    }

    // superio <family>|none <index> [id=<b,b>] [id-reg=<r>] [entry=<port>] [exit=<port>]
    //         [key-port=<port>] [regs=<device>:<register>:<value>,...]  (hex; device ff: global)
    void parse_superio(const std::vector<Token>& t) {
        static const std::pair<const char*, SuperIoFamily> kFamilies[] = {
            {"national", SuperIoFamily::National}, {"national-legacy", SuperIoFamily::NationalLegacy},
            {"smc", SuperIoFamily::Smc},           {"smc-legacy", SuperIoFamily::SmcLegacy},
            {"winbond", SuperIoFamily::Winbond},   {"sis", SuperIoFamily::Sis},
            {"via", SuperIoFamily::Via}};
        if (t.size() == 2 && lower(t[1].text) == "none") {
            d_.superio.clear();
            return;
        }
        if (t.size() < 3) fail("usage: superio <family>|none <index port> [id=..] [entry=..] [exit=..] [regs=..]");
        SuperIoDesc c;
        bool known = false;
        for (const auto& [name, f] : kFamilies)
            if (lower(t[1].text) == name) c.family = f, known = true;
        if (!known) fail("unknown Super I/O family '" + t[1].text + "'");
        c.index = static_cast<uint16_t>(number(t[2].text, 0xFFFE, "port"));
        c.entry = c.exit = c.index;
        auto a = attributes(t, 3, {"id", "id-reg", "entry", "exit", "key-port", "regs"});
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
        if (a.count("id"))
            for (const auto& b : hex_list(a["id"])) c.id.push_back(static_cast<uint8_t>(number("0x" + b, 0xFF, "id byte")));
        if (a.count("id-reg")) c.id_register = static_cast<uint8_t>(number(a["id-reg"], 0xFF, "register"));
        if (a.count("entry")) c.entry = static_cast<uint16_t>(number(a["entry"], 0xFFFF, "port"));
        if (a.count("exit")) c.exit = static_cast<uint16_t>(number(a["exit"], 0xFFFF, "port"));
        if (a.count("key-port")) c.key_port = static_cast<uint16_t>(number(a["key-port"], 0xFFFF, "port"));
        if (a.count("regs"))
            for (const auto& item : hex_list(a["regs"])) {
                size_t c1 = item.find(':'), c2 = item.rfind(':');
                if (c1 == std::string::npos || c1 == c2) fail("bad register '" + item + "' (device:register:value)");
                c.registers[{static_cast<uint8_t>(number("0x" + item.substr(0, c1), 0xFF, "device")),
                             static_cast<uint8_t>(number("0x" + item.substr(c1 + 1, c2 - c1 - 1), 0xFF, "register"))}] =
                    static_cast<uint8_t>(number("0x" + item.substr(c2 + 1), 0xFF, "value"));
            }
        d_.superio.push_back(c);
    }

    Description& d_;
    SmbiosStructureDesc* structure_ = nullptr;
    int structure_line_ = 0;
};

// An error already placed at its file and line (from an included file).
struct Located {
    std::string message;
};

constexpr int kMaxIncludeDepth = 8;

bool read_text(const std::string& path, std::string* text) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;  // a folder opens, but reads nothing
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *text = s.str();
    return text->size() <= (4u << 20);
}

std::string folder_of(const std::string& file) {
    size_t cut = file.find_last_of('/');
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

// Parses one file's text into d; "include <file>" reads another
// description (relative to this one's folder) at that point.
void parse_into(const std::string& text, const std::string& file, Description& d, int depth) {
    Parser parser(d);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            parser.line_number = number;
            if (line.find('\0') != std::string::npos) fail("a zero byte in the text");
            std::vector<Token> t = tokenize(line);
            if (!t.empty() && !t[0].quoted && lower(t[0].text) == "include" && !parser.in_structure()) {
                need(t, 2, 2, "include <description file>");
                if (depth >= kMaxIncludeDepth) fail("includes nest too deep (a file includes itself?)");
                std::string path = t[1].text.rfind('/', 0) == 0 ? t[1].text : folder_of(file) + t[1].text;
                std::string inner;
                if (!read_text(path, &inner)) fail("cannot read the included description " + path);
                parse_into(inner, path, d, depth + 1);
                continue;
            }
            parser.line(t);
        }
        parser.finish();
    } catch (const ParseError& e) {
        throw Located{file + ":" + std::to_string(number) + ": " + e.message};
    }
}

}  // namespace

bool parse_description(const std::string& text, const std::string& file, Description* out, std::string* error) {
    Description d;
    d.file = file;
    try {
        parse_into(text, file, d, 0);
    } catch (const Located& e) {
        if (error) *error = e.message;
        return false;
    }
    d.file = file;
    if (d.self_test_seconds) {
        for (AtaDriveDesc& a : d.drives.ata) a.test_seconds = *d.self_test_seconds;
        for (ScsiUnitDesc& u : d.scsi.units) u.self_test_seconds = *d.self_test_seconds;
    }
    *out = std::move(d);
    return true;
}

bool load_description(const std::string& path, Description* out, std::string* error) {
    std::string text;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        if (error) *error = path + ": a folder, not a machine description";
        return false;
    }
    if (!read_text(path, &text)) {
        if (error) *error = path + ": cannot read the machine description";
        return false;
    }
    // A file that says nothing would be a machine of defaults only, which
    // no one describes on purpose: most likely the wrong file.
    std::istringstream in(text);
    std::string line;
    bool says_something = false;
    while (!says_something && std::getline(in, line)) says_something = !tokenize(line).empty();
    if (!says_something) {
        if (error) *error = path + ": no machine lines in it (empty, or comments only)";
        return false;
    }
    return parse_description(text, path, out, error);
}

}  // namespace sim
