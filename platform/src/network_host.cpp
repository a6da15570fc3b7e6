// The host's network layer: rtnetlink dumps for links, addresses and routes,
// the ethtool ioctl for what each driver reports, /etc/resolv.conf for the
// name servers. Only queries: nothing is set and nothing is sent but the
// dump requests to the kernel.
#include <arpa/inet.h>
#include <net/if.h>  // before the kernel headers, which then leave its types alone
#include <linux/ethtool.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/machine.h"
#include "platform/network.h"

namespace plat {

NetworkBackend* network() { return machine().network(); }

namespace {

// Calls fn for the messages of the wanted type in a buffer of packed netlink messages, such as
// dump() returns. fn gets the fixed body, the attributes that follow the padded body, and the
// message's end as an offset from data, which callers add to data again. In a link message the
// header takes 16 bytes and ifinfomsg 16, so the attributes start at byte 32.
template <typename Fn>
void each_message(const uint8_t* data, size_t len, uint16_t type, size_t body, Fn fn) {
    size_t pos = 0;
    while (pos + sizeof(nlmsghdr) <= len) {
        nlmsghdr h;
        // Copied out instead of cast, because a byte pointer promises no alignment for the struct.
        std::memcpy(&h, data + pos, sizeof h);
        // The loop condition keeps pos below len, so len - pos cannot wrap. A length of 0 would
        // leave pos standing still for good, and one past the buffer would let fn read beyond it.
        if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > len - pos) return;
        // An end or error mark stops the walk of the whole buffer, so messages behind it are not
        // seen.
        if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR) return;
        size_t at = pos + NLMSG_HDRLEN;
        size_t end = pos + h.nlmsg_len;
        if (h.nlmsg_type == type && at + body <= end) fn(data + at, data + at + NLMSG_ALIGN(body), end);
        // Messages start on 4-byte bounds: one of length 45 moves pos by 48.
        pos += NLMSG_ALIGN(h.nlmsg_len);
    }
}

// Each attribute of [p, end) whose payload lies whole inside.
template <typename Fn>
void each_attribute(const uint8_t* p, const uint8_t* end, Fn fn) {
    while (p + sizeof(rtattr) <= end) {
        rtattr a;
        std::memcpy(&a, p, sizeof a);
        // A zero length would keep p in place for good, and one past end would hand fn bytes that
        // belong to the next message.
        if (a.rta_len < sizeof(rtattr) || a.rta_len > size_t(end - p)) return;
        // The length given to fn leaves out the 4-byte header and the padding: an rta_len of 9
        // gives fn 5 bytes, while p moves on by 12.
        fn(a.rta_type, p + RTA_LENGTH(0), size_t(a.rta_len - RTA_LENGTH(0)));
        p += RTA_ALIGN(a.rta_len);
    }
}

uint32_t read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The standard counters of an IFLA_STATS64 payload; false unless it holds
// every one of them.
bool read_link_stats(const uint8_t* p, size_t n, NetLinkStats* out) {
    // Pairs a counter's offset in the kernel's struct with the member that receives it.
    // tx_window_errors has the highest offset in the table and the size check below relies on
    // that, so adding a counter from further back means changing the check too.
    static constexpr struct {
        size_t at;
        uint64_t NetLinkStats::*field;
    } kFields[] = {
        {offsetof(rtnl_link_stats64, rx_packets), &NetLinkStats::rx_packets},
        {offsetof(rtnl_link_stats64, tx_packets), &NetLinkStats::tx_packets},
        {offsetof(rtnl_link_stats64, rx_over_errors), &NetLinkStats::rx_over_errors},
        {offsetof(rtnl_link_stats64, rx_crc_errors), &NetLinkStats::rx_crc_errors},
        {offsetof(rtnl_link_stats64, rx_frame_errors), &NetLinkStats::rx_frame_errors},
        {offsetof(rtnl_link_stats64, rx_fifo_errors), &NetLinkStats::rx_fifo_errors},
        {offsetof(rtnl_link_stats64, tx_aborted_errors), &NetLinkStats::tx_aborted_errors},
        {offsetof(rtnl_link_stats64, tx_carrier_errors), &NetLinkStats::tx_carrier_errors},
        {offsetof(rtnl_link_stats64, tx_fifo_errors), &NetLinkStats::tx_fifo_errors},
        {offsetof(rtnl_link_stats64, tx_heartbeat_errors), &NetLinkStats::tx_heartbeat_errors},
        {offsetof(rtnl_link_stats64, tx_window_errors), &NetLinkStats::tx_window_errors},
    };
    // The last counter sits at offset 160 and takes 8 bytes, so 168 bytes are needed. A shorter
    // payload leaves out untouched; a longer one is accepted and its tail ignored.
    if (n < offsetof(rtnl_link_stats64, tx_window_errors) + sizeof(uint64_t)) return false;
    for (const auto& f : kFields) std::memcpy(&(out->*f.field), p + f.at, sizeof(uint64_t));
    return true;
}

// Gives the mask in network byte order, the same order in which read32 leaves an address. For
// prefix 24, 0xFFFFFFFF << 8 is 0xFFFFFF00, stored as the bytes 255, 255, 255, 0.
uint32_t prefix_mask(unsigned prefix) {
    // Answered apart because shifting a 32-bit value by 32 is undefined.
    if (prefix == 0) return 0;
    if (prefix >= 32) return 0xFFFFFFFFu;
    return htonl(0xFFFFFFFFu << (32 - prefix));
}

}  // namespace

// Appends one entry for each whole link message, even one without a name or address, and keeps
// what out already holds.
void parse_netlink_links(const uint8_t* data, size_t len, std::vector<NetLink>* out) {
    each_message(data, len, RTM_NEWLINK, sizeof(ifinfomsg), [&](const uint8_t* body, const uint8_t* attrs,
                                                                 size_t end_off) {
        ifinfomsg m;
        std::memcpy(&m, body, sizeof m);
        NetLink l;
        l.index = unsigned(m.ifi_index);
        l.hw_type = m.ifi_type;
        l.up = m.ifi_flags & IFF_UP;
        // IFF_UP is the administrative setting and IFF_LOWER_UP the state of the layer below, so
        // an interface can be up without a carrier.
        l.carrier = m.ifi_flags & IFF_LOWER_UP;
        each_attribute(attrs, data + end_off, [&](unsigned type, const uint8_t* p, size_t n) {
            // The payload normally includes the name's closing zero. strnlen drops it, and stays
            // within n if there is none.
            if (type == IFLA_IFNAME) l.name.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
            if (type == IFLA_ADDRESS) l.address.assign(p, p + n);
            if (type == IFLA_STATS64) l.has_stats = read_link_stats(p, n, &l.stats);
        });
        out->push_back(std::move(l));
    });
}

void parse_netlink_addresses(const uint8_t* data, size_t len, std::vector<NetAddress>* out) {
    each_message(data, len, RTM_NEWADDR, sizeof(ifaddrmsg), [&](const uint8_t* body, const uint8_t* attrs,
                                                                 size_t end_off) {
        ifaddrmsg m;
        std::memcpy(&m, body, sizeof m);
        // The parser takes any buffer, so it checks the family itself and does not count on the
        // AF_INET in the request.
        if (m.ifa_family != AF_INET) return;
        NetAddress a;
        a.index = m.ifa_index;
        a.mask = prefix_mask(m.ifa_prefixlen);
        bool have = false;
        // The two attributes may come in either order: IFA_LOCAL replaces an IFA_ADDRESS taken
        // before it, and have keeps a later IFA_ADDRESS from replacing IFA_LOCAL. On a
        // point-to-point link IFA_ADDRESS is the peer's.
        each_attribute(attrs, data + end_off, [&](unsigned type, const uint8_t* p, size_t n) {
            // IFA_LOCAL is the interface's own address on point-to-point links.
            if ((type == IFA_LOCAL || (type == IFA_ADDRESS && !have)) && n >= 4) {
                a.address = read32(p);
                have = true;
            }
        });
        if (have) out->push_back(a);
    });
}

void parse_netlink_routes(const uint8_t* data, size_t len, std::vector<NetRoute>* out) {
    each_message(data, len, RTM_NEWROUTE, sizeof(rtmsg), [&](const uint8_t* body, const uint8_t* attrs,
                                                              size_t end_off) {
        rtmsg m;
        std::memcpy(&m, body, sizeof m);
        // The kernel also dumps its other tables, such as the local one with its own and broadcast
        // addresses; those entries are dropped here.
        if (m.rtm_family != AF_INET || m.rtm_table != RT_TABLE_MAIN) return;
        NetRoute r;
        r.prefix = m.rtm_dst_len;
        // A default route has prefix 0 and no RTA_DST, and a directly connected network has no
        // RTA_GATEWAY. Such fields keep NetRoute's initial values and the route is still reported.
        each_attribute(attrs, data + end_off, [&](unsigned type, const uint8_t* p, size_t n) {
            if (type == RTA_DST && n >= 4) r.destination = read32(p);
            if (type == RTA_GATEWAY && n >= 4) r.gateway = read32(p);
            if (type == RTA_OIF && n >= 4) r.index = read32(p);
        });
        out->push_back(r);
    });
}

// names is a row of slots of ETH_GSTRING_LEN (32) bytes, and slot i belongs to values[i]. The
// shorter side sets the end: 64 bytes of names with a count of 3 give two pairs.
void parse_ethtool_stats(const char* names, size_t names_len, const uint64_t* values, size_t count,
                         std::vector<std::pair<std::string, uint64_t>>* out) {
    for (size_t i = 0; i < count && (i + 1) * ETH_GSTRING_LEN <= names_len; ++i) {
        const char* n = names + i * ETH_GSTRING_LEN;
        // A name may fill its slot without a closing zero, so its length is bounded by the slot.
        out->emplace_back(std::string(n, strnlen(n, ETH_GSTRING_LEN)), values[i]);
    }
}

// Returns the IPv4 servers in file order and network byte order; an IPv6 one fails inet_pton and
// is left out. Lines of fewer than two words are skipped. domain may be null if just the servers
// are wanted.
std::vector<uint32_t> parse_resolv_conf(const std::string& text, std::string* domain) {
    std::vector<uint32_t> servers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key >> value)) continue;
        in_addr a{};
        if (key == "nameserver" && inet_pton(AF_INET, value.c_str(), &a) == 1) servers.push_back(a.s_addr);
        // A "domain" line replaces whatever was found before, while "search" fills in just an
        // empty string, so "domain" wins in either order. Of "search a.example b.example" the
        // first name is taken. The caller has to pass an empty string for "search" to count.
        if ((key == "domain" || (key == "search" && domain && domain->empty())) && domain) *domain = value;
    }
    return servers;
}

namespace {

class HostNetwork : public NetworkBackend {
public:
    explicit HostNetwork(NetHostPaths paths) : paths_(std::move(paths)) {}

    // Like addresses() and routes(), asks the kernel anew on each call. If the dump fails its
    // buffer is empty, so the caller gets an empty list and no sign of the error.
    std::vector<NetLink> links() override {
        std::vector<NetLink> out;
        std::vector<uint8_t> d = dump(RTM_GETLINK, AF_UNSPEC);
        parse_netlink_links(d.data(), d.size(), &out);
        return out;
    }
    std::vector<NetAddress> addresses() override {
        std::vector<NetAddress> out;
        std::vector<uint8_t> d = dump(RTM_GETADDR, AF_INET);
        parse_netlink_addresses(d.data(), d.size(), &out);
        return out;
    }
    std::vector<NetRoute> routes() override {
        std::vector<NetRoute> out;
        std::vector<uint8_t> d = dump(RTM_GETROUTE, AF_INET);
        parse_netlink_routes(d.data(), d.size(), &out);
        return out;
    }

    bool driver_info(const std::string& name, NetDriverInfo* info) override {
        ethtool_drvinfo d{};
        d.cmd = ETHTOOL_GDRVINFO;
        if (!ethtool(name, &d)) return false;
        info->driver = d.driver, info->version = d.version;
        info->firmware = d.fw_version, info->bus_info = d.bus_info;
        info->eeprom_bytes = d.eedump_len;
        return true;
    }
    // The kernel writes the address right behind the struct, so buf holds both. size goes in as
    // the room there and comes back as the address length, 6 for Ethernet.
    bool permanent_address(const std::string& name, std::vector<uint8_t>* address) override {
        constexpr uint32_t kRoom = 32;
        alignas(ethtool_perm_addr) uint8_t buf[sizeof(ethtool_perm_addr) + kRoom] = {};
        auto* p = reinterpret_cast<ethtool_perm_addr*>(buf);
        p->cmd = ETHTOOL_GPERMADDR;
        p->size = kRoom;
        if (!ethtool(name, buf) || p->size > kRoom) return false;
        address->assign(buf + sizeof(ethtool_perm_addr), buf + sizeof(ethtool_perm_addr) + p->size);
        return true;
    }
    bool link_settings(const std::string& name, NetLinkSettings* settings) override {
        ethtool_cmd c{};
        c.cmd = ETHTOOL_GSET;
        if (!ethtool(name, &c)) return false;
        // The struct keeps the speed in two 16-bit halves, which the helper joins. An unknown
        // speed is reported as 0.
        uint32_t speed = ethtool_cmd_speed(&c);
        settings->speed_mbps = speed == uint32_t(SPEED_UNKNOWN) ? 0 : speed;
        settings->full_duplex = c.duplex == DUPLEX_FULL;
        return true;
    }
    // Needs driver_info() first, because the buffer must have its full size before the read. A
    // driver that reports no EEPROM, or one above 65536 bytes, is refused before anything is
    // allocated.
    bool eeprom(const std::string& name, std::vector<uint8_t>* bytes) override {
        NetDriverInfo info;
        if (!driver_info(name, &info) || info.eeprom_bytes == 0 || info.eeprom_bytes > 65536) return false;
        std::vector<uint8_t> buf(sizeof(ethtool_eeprom) + info.eeprom_bytes);
        auto* e = reinterpret_cast<ethtool_eeprom*>(buf.data());
        e->cmd = ETHTOOL_GEEPROM;
        e->offset = 0;
        e->len = info.eeprom_bytes;
        // The kernel writes len back, so it is checked again before it bounds the copy.
        if (!ethtool(name, buf.data()) || e->len > info.eeprom_bytes) return false;
        bytes->assign(buf.begin() + sizeof(ethtool_eeprom), buf.begin() + sizeof(ethtool_eeprom) + e->len);
        return true;
    }
    // Works in three steps: the number of counters, then their names, then their values. The
    // buffers for the last two are sized from the first.
    bool statistics(const std::string& name, std::vector<std::pair<std::string, uint64_t>>* counters) override {
        alignas(ethtool_sset_info) uint8_t info[sizeof(ethtool_sset_info) + 4] = {};
        auto* s = reinterpret_cast<ethtool_sset_info*>(info);
        s->cmd = ETHTOOL_GSSET_INFO;
        // The mask asks for one string set, and the reply keeps the bit if the driver has that
        // set. One 32-bit count per kept bit follows the struct, hence the 4 extra bytes in info.
        s->sset_mask = 1ull << ETH_SS_STATS;
        if (!ethtool(name, info) || !(s->sset_mask & (1ull << ETH_SS_STATS))) return false;
        uint32_t n;
        std::memcpy(&n, info + sizeof(ethtool_sset_info), 4);
        if (n == 0 || n > 4096) return false;
        std::vector<uint8_t> names(sizeof(ethtool_gstrings) + size_t(n) * ETH_GSTRING_LEN);
        auto* g = reinterpret_cast<ethtool_gstrings*>(names.data());
        g->cmd = ETHTOOL_GSTRINGS, g->string_set = ETH_SS_STATS, g->len = n;
        std::vector<uint8_t> values(sizeof(ethtool_stats) + size_t(n) * 8);
        auto* v = reinterpret_cast<ethtool_stats*>(values.data());
        v->cmd = ETHTOOL_GSTATS, v->n_stats = n;
        if (!ethtool(name, names.data()) || !ethtool(name, values.data())) return false;
        std::vector<uint64_t> nums(n);
        std::memcpy(nums.data(), values.data() + sizeof(ethtool_stats), size_t(n) * 8);
        // n_stats comes back from the kernel and may differ from n; the smaller of the two keeps
        // the reads inside nums.
        parse_ethtool_stats(reinterpret_cast<const char*>(names.data() + sizeof(ethtool_gstrings)),
                            size_t(n) * ETH_GSTRING_LEN, nums.data(), std::min(n, v->n_stats), counters);
        return true;
    }
    // The driver's folder on its bus tells whether it is a module (its
    // "module" link) or built in; a module's folder has its version and its
    // taint flags, "O" for one built outside the kernel's tree.
    bool driver_module(const std::string& driver, NetDriverModule* module) override {
        // The name becomes part of sysfs paths below, so one that could lead to another folder is
        // refused.
        if (!plain_name(driver)) return false;
        namespace fs = std::filesystem;
        std::error_code ec;
        bool bound = false;
        fs::path module_dir;
        for (const auto& bus : fs::directory_iterator(paths_.sysfs + "/bus", ec)) {
            const fs::path d = bus.path() / "drivers" / driver;
            if (!fs::is_directory(d, ec)) continue;
            bound = true;
            if (fs::exists(d / "module", ec)) module_dir = fs::canonical(d / "module", ec);
            break;
        }
        // Second try, by name, for a driver without a "module" link or not found on a bus. Module
        // folders are spelled with underscores, so "foo-bar" is looked up as "foo_bar".
        if (module_dir.empty()) {
            std::string name = driver;
            for (char& c : name) c = c == '-' ? '_' : c;
            module_dir = fs::path(paths_.sysfs) / "module" / name;
            if (!fs::is_directory(module_dir, ec)) module_dir.clear();
        }
        // A driver found on a bus but without a module folder counts as built in: its version is
        // empty and in_tree is true.
        if (!bound && module_dir.empty()) return false;
        module->version = module_dir.empty() ? "" : first_line(module_dir / "version");
        module->in_tree = module_dir.empty() || first_line(module_dir / "taint").find('O') == std::string::npos;
        utsname u{};
        module->kernel_release = uname(&u) == 0 ? u.release : "";
        return true;
    }
    bool carrier(const std::string& name, bool* up) override {
        ethtool_value v{};
        v.cmd = ETHTOOL_GLINK;
        if (!ethtool(name, &v)) return false;
        *up = v.data != 0;
        return true;
    }

    // sysfs: the interface's device, its driver link, the bus's enable bit,
    // the "notpresent" state and the fatal errors the bus logged.
    bool device_problem(const std::string& name, uint32_t* problem) override {
        if (!plain_name(name)) return false;
        const std::string dev = paths_.sysfs + "/class/net/" + name + "/device";
        // An interface without a device behind it, such as loopback, ends here with *problem left
        // as it was.
        if (access(dev.c_str(), F_OK) != 0) return false;
        const auto first_word = [&](const std::string& file) {
            std::ifstream in(dev + "/" + file);
            std::string word;
            in >> word;
            return word;
        };
        // The file lists pairs of a name and a count, of which the total is kept. If it cannot be
        // read, fatal stays 0.
        uint64_t fatal = 0;
        std::ifstream aer(dev + "/aer_dev_fatal");
        for (std::string key; aer >> key;) {
            uint64_t count = 0;
            if (!(aer >> count)) break;
            if (key == "TOTAL_ERR_FATAL") fatal = count;
        }
        std::ifstream state(paths_.sysfs + "/class/net/" + name + "/operstate");
        std::string operstate;
        state >> operstate;
        // The first match wins, so a device that has no driver and is also disabled reports
        // kNetProblemNoDriver.
        if (access((dev + "/driver").c_str(), F_OK) != 0) *problem = kNetProblemNoDriver;
        else if (first_word("enable") == "0") *problem = kNetProblemDisabled;
        else if (operstate == "notpresent" || fatal || first_word("broken_parity_status") == "1") *problem = kNetProblemError;
        else *problem = kNetProblemNone;
        return true;
    }

    std::vector<uint32_t> dns_servers() override {
        std::string domain;
        return parse_resolv_conf(read_file(paths_.resolv_conf), &domain);
    }
    std::string host_name() override {
        char h[256] = {};
        // One byte is held back so that the zeroed array still ends the string if the name is cut.
        gethostname(h, sizeof h - 1);
        return h;
    }
    std::string domain() override {
        std::string domain;
        parse_resolv_conf(read_file(paths_.resolv_conf), &domain);
        return domain;
    }

private:
    // A name that stays one entry of its sysfs folder.
    static bool plain_name(const std::string& name) {
        return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
    }
    // A file that cannot be opened gives an empty string, just like an empty file.
    static std::string first_line(const std::filesystem::path& path) {
        std::ifstream f(path);
        std::string line;
        std::getline(f, line);
        return line;
    }
    static std::string read_file(const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // data must begin with the command and have room for the whole reply, since the kernel writes
    // back into it. The socket merely gives the ioctl something to act on. A request that the
    // driver does not support also returns false.
    bool ethtool(const std::string& name, void* data) {
        // IFNAMSIZ is 16 with the closing zero, so 15 characters fit; the zeroed ifreq supplies
        // that zero.
        if (name.empty() || name.size() >= IFNAMSIZ) return false;
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        ifreq r{};
        std::memcpy(r.ifr_name, name.c_str(), name.size());
        r.ifr_data = static_cast<char*>(data);
        bool ok = ioctl(fd, SIOCETHTOOL, &r) == 0;
        close(fd);
        return ok;
    }

    // Collects a whole dump, which the kernel may spread over several datagrams, into one buffer
    // for each_message(). On failure it returns what has come so far, possibly nothing.
    static std::vector<uint8_t> dump(uint16_t type, uint8_t family) {
        std::vector<uint8_t> all;
        int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd < 0) return all;
        struct {
            nlmsghdr h;
            rtgenmsg g;
        } req{};
        // The header's 16 bytes plus the 1-byte rtgenmsg make a length of 17.
        req.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
        req.h.nlmsg_type = type;
        req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        req.h.nlmsg_seq = 1;
        req.g.rtgen_family = family;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
            close(fd);
            return all;
        }
        std::vector<uint8_t> buf(32768);
        for (;;) {
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            bool done = false;
            // Walks the headers just to find the end mark; the contents are left to the parsers.
            for (size_t pos = 0; pos + sizeof(nlmsghdr) <= size_t(n);) {
                nlmsghdr h;
                std::memcpy(&h, buf.data() + pos, sizeof h);
                if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR) done = true;
                if (h.nlmsg_len < sizeof(nlmsghdr)) break;
                pos += NLMSG_ALIGN(h.nlmsg_len);
            }
            // Added before the test of done, because the last datagram can carry messages ahead of
            // its end mark.
            all.insert(all.end(), buf.begin(), buf.begin() + n);
            if (done) break;
        }
        close(fd);
        return all;
    }

    NetHostPaths paths_;
};

}  // namespace

std::unique_ptr<NetworkBackend> make_host_network(const NetHostPaths& paths) {
    return std::make_unique<HostNetwork>(paths);
}

}  // namespace plat
