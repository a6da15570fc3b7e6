// The network lines (nic, nic-counter, net-dns, net-host, net-domain,
// net-netbios, echo-server), the adapters behind the network back end and
// the ports their boards claim.
#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// An IPv4 address in network order; with_prefix also takes "/n" into *mask.
uint32_t ipv4(const std::string& text, uint32_t* mask = nullptr) {
    std::string s = text;
    if (mask) {
        *mask = 0xFFFFFF00u;
        size_t slash = s.find('/');
        if (slash != std::string::npos) {
            // A prefix of 24 shifts by 8 and gives FFFFFF00h. 0 is handled apart because shifting
            // a 32-bit value by 32 is undefined. Without a prefix the mask stays at /24.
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
        // The first three parts must end at a dot and the fourth must not, so both "10.0.0" and
        // "10.0.0.1.5" are refused.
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
    // Separators were dropped wherever they stood, so "02:00:00:00:00:01", "02-00-00-00-00-01" and
    // "020000000001" are all the same address.
    if (hex.size() != 12) fail("a hardware address has 12 hex digits, not '" + s + "'");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < 12; i += 2) out.push_back(hex_byte(hex.substr(i, 2)));
    return out;
}

void nic_line(const std::string&, const std::vector<Token>& t, Description& d) {
    NetDescription& n = d.net;
    if (t.size() < 3 || t[2].quoted) fail("usage: nic <bb:dd.f> <interface> [key=value...]");
    NicDesc c;
    location(t[1].text, &c.bus, &c.dev, &c.fn, true);
    c.name = t[2].text;
    auto at = attributes(t, 3, {"mac", "perm-mac", "driver", "version", "medium", "speed", "link", "ip", "gateway",
                                "eeprom-words", "eeprom", "io", "chip", "window1", "dhcp-server",
                                "lease-obtained", "lease-expires", "wins", "problem", "wake-status", "traffic",
                                "led"});
    // Without a mac the adapter gets one numbered by its position: the third ends in :03, and the
    // tenth in :10, its decimal digits being read as hex.
    c.mac = mac_address(at.count("mac") ? at["mac"] : "02:00:00:00:00:" + std::string(n.nics.size() < 9 ? "0" : "") +
                                                          std::to_string(n.nics.size() + 1));
    // The permanent address follows the current one unless given, so setting only mac changes
    // both; a description that wants them to differ must give perm-mac.
    c.perm_mac = at.count("perm-mac") ? mac_address(at["perm-mac"]) : c.mac;
    if (at.count("driver")) c.driver = at["driver"];
    if (at.count("version")) c.version = at["version"];
    if (at.count("medium")) {
        const std::string m = lower(at["medium"]);
        if (m != "ethernet" && m != "token-ring") fail("medium=ethernet or medium=token-ring");
        // SimNetwork::links() reports this number as the hardware type of the interface.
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
    // The limit leaves room for the ports that wire() claims above the base: FFE0h + 1Bh is FFFBh,
    // still a 16-bit port.
    if (at.count("io")) c.io_base = static_cast<uint16_t>(number(at["io"], 0xFFE0, "I/O base"));
    if (at.count("chip")) {
        if (lower(at["chip"]) != "3c90") fail("chip=3c90");
        c.chip_3c90 = true;
    }
    if (at.count("window1")) c.window1_status = static_cast<uint8_t>(number(at["window1"], 0xFF, "window 1 byte"));
    // Naming a DHCP server is what marks the adapter as leased; the lease times alone do not, and
    // encode_vdhcp_block() then leaves the adapter out.
    if (at.count("dhcp-server")) c.dhcp = true, c.dhcp_server = ipv4(at["dhcp-server"]);
    if (at.count("lease-obtained")) c.lease_obtained = static_cast<uint32_t>(number(at["lease-obtained"], 0xFFFFFFFFu, "lease time"));
    if (at.count("lease-expires")) c.lease_expires = static_cast<uint32_t>(number(at["lease-expires"], 0xFFFFFFFFu, "lease time"));
    if (at.count("wins")) {
        const std::string w = at["wins"];
        size_t comma = w.find(',');
        // Without a comma the substr takes the whole text, so a single address sets the primary
        // server only.
        c.wins_primary = ipv4(w.substr(0, comma));
        if (comma != std::string::npos) c.wins_secondary = ipv4(w.substr(comma + 1));
    }
    // Names are compared without regard to case here, so "eth0" and "ETH0" cannot stand side by
    // side. Later lookups by name need the exact spelling.
    for (const NicDesc& o : n.nics)
        if (lower(o.name) == lower(c.name)) fail("interface '" + c.name + "' given twice");
    n.nics.push_back(std::move(c));
}

void nic_counter_line(const std::string&, const std::vector<Token>& t, Description& d) {
    NetDescription& n = d.net;
    need(t, 4, 4, "nic-counter <interface> <counter> <value>");
    NicDesc* c = nullptr;
    for (NicDesc& o : n.nics)
        if (o.name == t[1].text) c = &o;
    // The counter is attached while its line is read, so the nic line has to come first in the
    // description.
    if (!c) fail("no nic '" + t[1].text + "' declared before");
    c->counters.emplace_back(t[2].text, number(t[3].text, ~uint64_t(0), "counter"));
}

void net_dns_line(const std::string&, const std::vector<Token>& t, Description& d) {
    NetDescription& n = d.net;
    if (t.size() < 2) fail("usage: net-dns <address>...");
    // Each net-dns line replaces the list of the one before; servers are not added up across
    // lines.
    n.dns.clear();
    for (size_t i = 1; i < t.size(); ++i) n.dns.push_back(ipv4(t[i].text));
}

void net_name_line(const std::string& key, const std::vector<Token>& t, Description& d) {
    NetDescription& n = d.net;
    // One handler serves net-host and net-domain and picks the field by the key. The quotes are
    // required.
    if (t.size() != 2 || !t[1].quoted) fail("usage: " + key + " \"name\"");
    (key == "net-host" ? n.host : n.domain) = t[1].text;
}

void net_netbios_line(const std::string&, const std::vector<Token>& t, Description& d) {
    NetDescription& n = d.net;
    if (t.size() < 2 || t.size() > 3 || (t.size() == 3 && !t[2].quoted)) fail("usage: net-netbios <node type> [\"scope\"]");
    n.node_type = static_cast<uint32_t>(number(t[1].text, 8, "node type"));
    // Leaving out the scope clears one set by an earlier net-netbios line.
    n.scope = t.size() == 3 ? t[2].text : "";
}

void echo_server_line(const std::string&, const std::vector<Token>& t, Description& d) {
    NetDescription& n = d.net;
    need(t, 2, 2, "echo-server <loopback address>");
    uint32_t a = ipv4(t[1].text);
    if ((a & 0xFF) != 127) fail("the echo-server model listens on a loopback address (127.x.x.x) only");
    n.echo_server = t[1].text;
}

constexpr LineParser kLines[] = {
    {"nic", nic_line},
    {"nic-counter", nic_counter_line},
    {"net-dns", net_dns_line},
    {"net-host", net_name_line},
    {"net-domain", net_name_line},
    {"net-netbios", net_netbios_line},
    {"echo-server", echo_server_line},
};

bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    const NetDescription& net = b.d.net;
    // An echo server alone is enough to need a network model, even with no adapter described.
    if (!net.nics.empty() || !net.echo_server.empty()) m.net = std::make_unique<SimNetwork>(net);
    for (const NicDesc& n : net.nics) {
        // Adapters without an io base exist for the network back end only and claim no ports.
        if (!n.io_base) continue;
        m.nic_wake_ports.push_back(std::make_unique<NicWakePort>(n.wake_status));
        // For a base of E000h this is port E01Bh, outside the sixteen ports E000h to E00Fh that
        // the 3c90 model claims below. The models are held by pointer, so the addresses handed to
        // claim() stay valid as the vectors grow.
        m.ports.claim(uint16_t(n.io_base + 0x1B), 1, m.nic_wake_ports.back().get());
        if (!n.chip_3c90) continue;
        m.nic_ports.push_back(std::make_unique<Nic3c90Ports>(n.io_base, n.window1_status));
        m.ports.claim(n.io_base, 16, m.nic_ports.back().get());
    }
    return true;
}

}  // namespace

constinit const DeviceTable kNetDevice{kLines, wire};

}  // namespace sim
