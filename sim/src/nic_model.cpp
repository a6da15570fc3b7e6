/*
 * Answers network queries from a machine description, as an operating system and its drivers
 * would, and models the registers of one adapter type. The SimNetwork queries take mu_, find the
 * adapter by exact name and return false if there is none. find() and live_frames() take no lock
 * themselves and rely on their caller holding it. live_ runs parallel to net_.nics by index and
 * turns time with the link up into frame counts. The encode functions and nic_eeprom_words() lay
 * out the same description as raw bytes or words.
 */
#include "sim/nic_model.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/traffic_record.h"

namespace sim {

std::vector<uint16_t> nic_eeprom_words(const NicDesc& nic) {
    std::vector<uint16_t> w(nic.eeprom_words, 0);
    if (w.empty()) return w;
    // Words 0 to 2 hold the permanent address, low byte first, so 02:00 gives 0002h. The bound
    // keeps the last word free for the checksum, even in a tiny EEPROM.
    for (size_t i = 0; i < 3 && i + 1 < w.size() && 2 * i + 1 < nic.perm_mac.size(); ++i)
        w[i] = uint16_t(nic.perm_mac[2 * i] | nic.perm_mac[2 * i + 1] << 8);
    uint16_t sum = 0;
    for (size_t i = 0; i + 1 < w.size(); ++i) sum = uint16_t(sum + w[i]);
    // All words of a good EEPROM add up to BABAh modulo 10000h: if the others sum to 1234h, the
    // last is A886h. A bad one is off by one, so its total is BABBh.
    w.back() = uint16_t(0xBABA - sum + (nic.eeprom_good ? 0 : 1));
    return w;
}

namespace {

// Writes in place, low byte first; the buffer must already reach past at + 3.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }

}  // namespace

std::vector<uint8_t> encode_vnbt_block(const NetDescription& net) {
    std::vector<uint8_t> b(439, 0);
    // The driver keeps its addresses in host order: byte-reversed from the wire.
    unsigned pairs = 0;
    for (const NicDesc& n : net.nics) {
        // Adapters without a WINS server take no slot, so the pairs lie next to each other. Seven
        // is the limit: the seventh starts at 8 + 22 * 6 = 140 and ends before the node type at
        // 178.
        if (pairs == 7 || (!n.wins_primary && !n.wins_secondary)) continue;
        put32(b, 8 + 22 * pairs, __builtin_bswap32(n.wins_primary));
        put32(b, 12 + 22 * pairs, __builtin_bswap32(n.wins_secondary));
        ++pairs;
    }
    put16(b, 0, uint16_t(pairs));
    put16(b, 178, uint16_t(net.node_type));
    // The scope in DNS label form.
    size_t at = 182;
    std::string label;
    auto flush = [&] {
        // Empty labels are skipped, so doubled or trailing dots add nothing. "ab.c" becomes the
        // bytes 2, 'a', 'b', 1, 'c'.
        if (label.empty() || at + 1 + label.size() > b.size()) return;
        b[at++] = uint8_t(label.size());
        std::memcpy(&b[at], label.data(), label.size());
        at += label.size();
        label.clear();
    };
    for (char c : net.scope) {
        if (c == '.') flush();
        else label += c;
    }
    // The last label has no dot after it and must be flushed here, before the length is taken:
    // "ab.c" gives 5.
    flush();
    put16(b, 180, uint16_t(at - 182));
    return b;
}

std::vector<uint8_t> encode_vdhcp_block(const NetDescription& net) {
    constexpr uint32_t k1980 = 315532800u;
    std::vector<const NicDesc*> leased;
    for (const NicDesc& n : net.nics)
        if (n.dhcp) leased.push_back(&n);
    // With no leased adapter the block is empty, without even a count of 0.
    if (leased.empty()) return {};
    // The count and all the 44-byte entries are laid out first and the variable data is appended
    // behind them, so b.size() is the offset of the next item. With one lease the entries end at
    // 48, so its hardware address starts at 48 and the DNS list at 54.
    const size_t entries = 4 + 44 * leased.size();
    std::vector<uint8_t> b(entries);
    put32(b, 0, uint32_t(leased.size()));
    for (size_t i = 0; i < leased.size(); ++i) {
        const NicDesc& n = *leased[i];
        const size_t e = 4 + 44 * i;
        put32(b, e + 0, uint32_t(b.size()));
        b.insert(b.end(), n.perm_mac.begin(), n.perm_mac.end());
        // Lease times count from 1970 in the description and from 1980 in the block: 315532860
        // becomes 60. Earlier times, and a lease time left at 0, give 0 where the subtraction
        // would wrap.
        put32(b, e + 16, n.lease_obtained >= k1980 ? n.lease_obtained - k1980 : 0);
        put32(b, e + 20, n.lease_expires >= k1980 ? n.lease_expires - k1980 : 0);
        std::memcpy(&b[e + 24], &n.dhcp_server, 4);
        put32(b, e + 28, uint32_t(4 * net.dns.size()));
        put32(b, e + 32, uint32_t(b.size()));
        for (uint32_t d : net.dns) {
            size_t at = b.size();
            b.resize(at + 4);
            std::memcpy(&b[at], &d, 4);
        }
        // Without a domain the count is 0, but the offset is still filled in and points at a lone
        // terminating zero.
        put32(b, e + 36, net.domain.empty() ? 0 : 1);
        put32(b, e + 40, uint32_t(b.size()));
        b.insert(b.end(), net.domain.begin(), net.domain.end());
        b.push_back(0);
    }
    return b;
}

uint32_t Nic3c90Ports::port_in(uint16_t port, unsigned width) {
    // The byte at offset 0Ah shows the described value only while window 1 is selected; a driver
    // has to switch windows first.
    if (port == base_ + 0x0A && width == 1) return window_ == 1 ? window1_ : 0;
    if (port == base_ + 0x0E) return 0x2000 | window_ << 13;  // the status word's window bits
    return 0;
}

void Nic3c90Ports::port_out(uint16_t port, unsigned width, uint32_t value) {
    record_traffic(writes_, {port, width, value});
    // The top five bits of a command word are its code and 00001 selects a window, the low three
    // bits giving its number: 0801h selects window 1. Other writes are only recorded.
    if (port == base_ + 0x0E && width == 2 && (value & 0xF800) == 0x0800) window_ = value & 7;
}

SimNetwork::SimNetwork(const NetDescription& net) : net_(net) {
    live_.resize(net_.nics.size());
    // The clock for simulated traffic starts at construction, so no frames are counted for the
    // time before.
    for (Live& l : live_) l.last = plat::tick_count64();
    if (net_.echo_server.empty()) return;
    EchoServerOptions o;
    o.address = net_.echo_server;
    std::string error;
    // Another process may hold the ports on that address: then nothing answers.
    if (!echo_.start(o, &error)) plat::debug_output(("sim: echo-server model: " + error + "\n").c_str());
}

NicDesc* SimNetwork::find(const std::string& name) {
    for (NicDesc& n : net_.nics)
        if (n.name == name) return &n;
    return nullptr;
}

std::vector<plat::NetLink> SimNetwork::links() {
    std::lock_guard g(mu_);
    std::vector<plat::NetLink> out;
    plat::NetLink lo;
    lo.index = 1, lo.name = "lo", lo.hw_type = 772, lo.address.assign(6, 0), lo.up = lo.carrier = true;
    out.push_back(lo);
    // Index 1 is the loopback and adapters follow from 2 in description order. addresses() and
    // routes() number them the same way, and the three must agree for a caller to match their
    // results.
    unsigned index = 2;
    for (const NicDesc& n : net_.nics) {
        plat::NetLink l;
        l.index = index++, l.name = n.name, l.hw_type = n.hw_type, l.address = n.mac;
        l.up = true, l.carrier = n.link;
        out.push_back(l);
    }
    return out;
}

std::vector<plat::NetAddress> SimNetwork::addresses() {
    std::lock_guard g(mu_);
    std::vector<plat::NetAddress> out{{1, 0x0100007Fu, 0x000000FFu}};
    unsigned index = 2;
    for (const NicDesc& n : net_.nics) {
        if (n.ip) out.push_back({index, n.ip, n.mask});
        // Counted for adapters without an address as well, or the later ones would no longer match
        // links().
        ++index;
    }
    return out;
}

std::vector<plat::NetRoute> SimNetwork::routes() {
    std::lock_guard g(mu_);
    std::vector<plat::NetRoute> out;
    unsigned index = 2;
    for (const NicDesc& n : net_.nics) {
        if (n.ip) out.push_back({index, n.ip & n.mask, unsigned(__builtin_popcount(n.mask)), 0});
        if (n.gateway) out.push_back({index, 0, 0, n.gateway});
        ++index;
    }
    return out;
}

bool SimNetwork::driver_info(const std::string& name, plat::NetDriverInfo* info) {
    std::lock_guard g(mu_);
    NicDesc* n = find(name);
    if (!n) return false;
    char bus[32];
    std::snprintf(bus, sizeof bus, "0000:%02x:%02x.%x", n->bus, n->dev, n->fn);
    info->driver = n->driver, info->version = n->version, info->firmware.clear(), info->bus_info = bus;
    info->eeprom_bytes = 2 * n->eeprom_words;
    return true;
}

bool SimNetwork::permanent_address(const std::string& name, std::vector<uint8_t>* address) {
    std::lock_guard g(mu_);
    NicDesc* n = find(name);
    if (!n) return false;
    *address = n->perm_mac;
    return true;
}

bool SimNetwork::link_settings(const std::string& name, plat::NetLinkSettings* settings) {
    std::lock_guard g(mu_);
    NicDesc* n = find(name);
    if (!n) return false;
    // A link that is down reports speed 0 and no full duplex; the described speed is kept and
    // shows again once the link is up.
    settings->speed_mbps = n->link ? n->speed_mbps : 0;
    settings->full_duplex = n->link;
    return true;
}

bool SimNetwork::eeprom(const std::string& name, std::vector<uint8_t>* bytes) {
    std::lock_guard g(mu_);
    NicDesc* n = find(name);
    if (!n || n->eeprom_words == 0) return false;
    bytes->clear();
    for (uint16_t w : nic_eeprom_words(*n)) bytes->push_back(uint8_t(w)), bytes->push_back(uint8_t(w >> 8));
    return true;
}

// Returns the total since construction, not the frames since the last call. Time is added only
// while the link is up, and the division is done on the whole sum, so short intervals lose
// nothing: at 100 frames a second, 25 ms give 2 and 50 ms give 5.
uint64_t SimNetwork::live_frames(size_t nic) {
    Live& l = live_[nic];
    const uint64_t now = plat::tick_count64();
    if (net_.nics[nic].link && now > l.last) l.up_ms += now - l.last;
    l.last = now;
    return net_.nics[nic].traffic * l.up_ms / 1000;
}

bool SimNetwork::statistics(const std::string& name, std::vector<std::pair<std::string, uint64_t>>* counters) {
    std::lock_guard g(mu_);
    NicDesc* n = find(name);
    if (!n) return false;
    *counters = n->counters;
    // The distance from the start of the vector is the adapter's index, which live_ shares.
    const uint64_t frames = live_frames(size_t(n - net_.nics.data()));
    for (const char* key : {"rx_packets", "tx_packets"}) {
        bool found = false;
        // Live frames are added to a described counter in the caller's copy, so the described
        // starting value is not changed. A missing counter is appended only if the adapter has
        // traffic.
        for (auto& [k, v] : *counters)
            if (k == key) v += frames, found = true;
        if (!found && n->traffic) counters->emplace_back(key, frames);
    }
    return true;
}

bool SimNetwork::device_problem(const std::string& name, uint32_t* problem) {
    std::lock_guard g(mu_);
    NicDesc* n = find(name);
    if (!n) return false;
    *problem = n->problem;
    return true;
}

void SimNetwork::set_speed(const std::string& name, uint32_t mbps) {
    std::lock_guard g(mu_);
    if (NicDesc* n = find(name)) n->speed_mbps = mbps;
}

bool SimNetwork::leds_lit(const std::string& name) {
    std::lock_guard g(mu_);
    NicDesc* n = find(name);
    if (!n) return false;
    Live& l = live_[size_t(n - net_.nics.data())];
    const uint64_t frames = live_frames(size_t(n - net_.nics.data()));
    // Lit means that frames have passed since the previous call, which this call then resets. Two
    // calls closer together than one frame therefore see no activity, even on a busy link.
    const bool activity = frames > l.seen;
    l.seen = frames;
    return n->led_ok && n->link && activity;
}

bool SimNetwork::carrier(const std::string& name, bool* up) {
    std::lock_guard g(mu_);
    NicDesc* n = find(name);
    if (!n) return false;
    *up = n->link;
    return true;
}

bool SimNetwork::adapter_extra(const std::string& name, plat::NetAdapterExtra* extra) {
    std::lock_guard g(mu_);
    NicDesc* n = find(name);
    if (!n) return false;
    extra->wins_primary = n->wins_primary, extra->wins_secondary = n->wins_secondary;
    extra->dhcp = n->dhcp, extra->dhcp_server = n->dhcp_server;
    extra->lease_obtained = n->lease_obtained, extra->lease_expires = n->lease_expires;
    extra->io_base = n->io_base;
    return true;
}

void SimNetwork::set_link(const std::string& name, bool up) {
    std::lock_guard g(mu_);
    if (NicDesc* n = find(name)) {
        live_frames(size_t(n - net_.nics.data()));  // the time up so far counts at the old state
        n->link = up;
    }
}

}  // namespace sim
