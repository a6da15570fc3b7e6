// The network layer: the machine's interfaces with their addresses and
// routes, what each adapter's driver tells of it (driver data, permanent
// address, link settings, EEPROM, counters, carrier) and the name-service
// data the system's stacks kept (DNS, WINS, NetBIOS, the 9x drivers' blocks,
// DHCP leases). The active machine serves it: the host through netlink and
// the kernel's ethtool interface (network_host.cpp), a simulated machine
// from its NIC models (sim/README.md). Nothing here sends a packet.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// The kernel's standard counters of a link: rtnetlink's 64-bit link
// statistics, the figures `ip -s link` and sysfs statistics/ show. Every
// driver has them, whatever it names its own counters.
struct NetLinkStats {
    uint64_t rx_packets = 0, tx_packets = 0;
    uint64_t rx_over_errors = 0, rx_crc_errors = 0, rx_frame_errors = 0, rx_fifo_errors = 0;
    uint64_t tx_aborted_errors = 0, tx_carrier_errors = 0, tx_fifo_errors = 0, tx_heartbeat_errors = 0,
             tx_window_errors = 0;
};

// Addresses are IPv4 in network order as stored (the lowest-addressed byte
// is the first of the dotted text).
struct NetLink {
    unsigned index = 0;
    std::string name;            // "eth0"
    unsigned hw_type = 0;        // ARPHRD_*: 1 Ethernet, 4 IEEE 802 (Token Ring), 772 loopback
    std::vector<uint8_t> address;  // the current hardware address
    bool up = false;
    bool carrier = false;
    bool has_stats = false;      // the machine gave the standard counters
    NetLinkStats stats;
};

struct NetAddress {
    unsigned index = 0;
    uint32_t address = 0;
    uint32_t mask = 0;
};

struct NetRoute {
    unsigned index = 0;
    uint32_t destination = 0;
    unsigned prefix = 0;
    uint32_t gateway = 0;
};

struct NetDriverInfo {
    std::string driver, version, firmware, bus_info;  // bus_info: "0000:00:03.0" for PCI
    uint32_t eeprom_bytes = 0;                        // 0: the driver reads no EEPROM
};

// What the system knows of a driver by its name: the version its kernel
// module declares ("" none) and whether it came with the kernel, whose
// release then names it.
struct NetDriverModule {
    std::string version;
    bool in_tree = false;
    std::string kernel_release;
};

struct NetLinkSettings {
    uint32_t speed_mbps = 0;  // 0: unknown
    bool full_duplex = false;
};

// What a machine's description says of an adapter that the kernel does not
// know: the NetBIOS-over-TCP/IP data, the DHCP lease and the I/O base.
struct NetAdapterExtra {
    uint32_t wins_primary = 0, wins_secondary = 0;
    bool dhcp = false;
    uint32_t dhcp_server = 0;
    uint32_t lease_obtained = 0, lease_expires = 0;  // seconds since 1970-01-01 UTC
    uint16_t io_base = 0;
};

enum : uint32_t {
    kNetProblemNone = 0,
    kNetProblemNoDriver = 1,  // no driver bound to the device
    kNetProblemDisabled = 2,  // the bus has the device disabled
    kNetProblemError = 3,     // the kernel reports an error state
};

class NetworkBackend {
public:
    virtual ~NetworkBackend() = default;
    virtual std::vector<NetLink> links() = 0;
    virtual std::vector<NetAddress> addresses() = 0;
    virtual std::vector<NetRoute> routes() = 0;
    // Per interface, by name; false when the driver does not answer.
    virtual bool driver_info(const std::string& name, NetDriverInfo* info) = 0;
    virtual bool permanent_address(const std::string& name, std::vector<uint8_t>* address) = 0;
    virtual bool link_settings(const std::string& name, NetLinkSettings* settings) = 0;
    virtual bool eeprom(const std::string& name, std::vector<uint8_t>* bytes) = 0;
    // The driver's own counters, by the names it gives them.
    virtual bool statistics(const std::string& name, std::vector<std::pair<std::string, uint64_t>>* counters) = 0;
    // The link's carrier as the driver reports it now.
    virtual bool carrier(const std::string& name, bool* up) = 0;
    // By the driver's name (driver_info's); false where the machine does not
    // know it.
    virtual bool driver_module(const std::string& driver, NetDriverModule* module) {
        (void)driver, (void)module;
        return false;
    }
    // The state the system keeps of the adapter's device, as a device
    // manager's problem code: 0 when it is present, its driver bound and no
    // error reported (kNetProblem*). False when there is no such device.
    virtual bool device_problem(const std::string& name, uint32_t* problem) {
        (void)name, (void)problem;
        return false;
    }

    virtual std::vector<uint32_t> dns_servers() = 0;
    virtual std::string host_name() = 0;
    virtual std::string domain() = 0;
    // NetBIOS node type (1 broadcast, 2 peer-peer, 4 mixed, 8 hybrid; 0 unknown).
    virtual uint32_t netbios_node_type() { return 0; }
    virtual std::string netbios_scope() { return {}; }
    virtual bool adapter_extra(const std::string& name, NetAdapterExtra* extra) {
        (void)name, (void)extra;
        return false;
    }
    // The answers of the 9x stack's NetBIOS (request 116) and DHCP (request
    // 1) drivers; empty where the machine has no such driver.
    virtual std::vector<uint8_t> vnbt_block() { return {}; }
    virtual std::vector<uint8_t> vdhcp_block() { return {}; }
    // The address of the echo server the machine itself provides ("" none):
    // a simulated machine's model, always on the loopback address.
    virtual std::string echo_server() { return {}; }
};

// The active machine's network layer; null when it has none.
NetworkBackend* network();

// Parsers of what the host's kernel answers, apart for tests and fuzzing:
// one netlink dump (a sequence of messages) appended to the lists; a link
// carries its standard counters when the message has them whole.
void parse_netlink_links(const uint8_t* data, size_t len, std::vector<NetLink>* out);
void parse_netlink_addresses(const uint8_t* data, size_t len, std::vector<NetAddress>* out);
void parse_netlink_routes(const uint8_t* data, size_t len, std::vector<NetRoute>* out);
// ETH_GSTRING_LEN-wide names and their values into counters (count pairs).
void parse_ethtool_stats(const char* names, size_t names_len, const uint64_t* values, size_t count,
                         std::vector<std::pair<std::string, uint64_t>>* out);
// The name servers of a resolv.conf text (IPv4 only, in order).
std::vector<uint32_t> parse_resolv_conf(const std::string& text, std::string* domain);

// The host's back end; paths let tests point it at files of their own.
struct NetHostPaths {
    std::string resolv_conf = "/etc/resolv.conf";
    std::string sysfs = "/sys";
};
std::unique_ptr<NetworkBackend> make_host_network(const NetHostPaths& paths = {});

}  // namespace plat
