// The network adapters of a simulated machine and what its stacks keep:
// the platform's network layer served from the description's nic lines,
// and the register window of a "3C90" adapter on the port bus.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/network.h"
#include "sim/echo_server.h"
#include "sim/net_description.h"
#include "sim/port_bus.h"
#include "sim/traffic_record.h"

namespace sim {

// An adapter's EEPROM: its address in words 0-2 (low byte first), the last
// word making the 16-bit sum BABAh (one more with eeprom=bad).
std::vector<uint16_t> nic_eeprom_words(const NicDesc& nic);

// The blocks the 9x NetBIOS (request 116) and DHCP (request 1) drivers
// answer, in their layouts.
std::vector<uint8_t> encode_vnbt_block(const NetDescription& net);
std::vector<uint8_t> encode_vdhcp_block(const NetDescription& net);

// Ports base..base+0Fh of a "3C90" adapter: a word written to base+0Eh
// whose high byte is 08h selects register window (low bits); in window 1
// the byte at base+0Ah is the description's window1 byte. Every write is
// recorded.
class Nic3c90Ports : public PortDevice {
public:
    Nic3c90Ports(uint16_t base, uint8_t window1) : base_(base), window1_(window1) {}
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;
    bool wide() const override { return true; }
    unsigned window() const { return window_; }
    struct Write {
        uint16_t port;
        unsigned width;
        uint32_t value;
    };
    const std::vector<Write>& writes() const { return writes_; }

private:
    uint16_t base_;
    uint8_t window1_;
    unsigned window_ = 0;
    std::vector<Write> writes_;
};

// The wake status byte at I/O base + 1Bh: bit 7 clear when the adapter saw
// wake-up traffic. Writes (0FFh clears the status) are recorded.
class NicWakePort : public PortDevice {
public:
    explicit NicWakePort(uint8_t status) : status_(status) {}
    uint32_t port_in(uint16_t, unsigned) override { return status_; }
    void port_out(uint16_t, unsigned, uint32_t value) override { record_traffic(writes_, uint8_t(value)); }
    const std::vector<uint8_t>& writes() const { return writes_; }

private:
    uint8_t status_;
    std::vector<uint8_t> writes_;
};

class SimNetwork : public plat::NetworkBackend {
public:
    // Starts the echo-server model where the description has one.
    explicit SimNetwork(const NetDescription& net);
    std::vector<plat::NetLink> links() override;
    std::vector<plat::NetAddress> addresses() override;
    std::vector<plat::NetRoute> routes() override;
    bool driver_info(const std::string& name, plat::NetDriverInfo* info) override;
    bool permanent_address(const std::string& name, std::vector<uint8_t>* address) override;
    bool link_settings(const std::string& name, plat::NetLinkSettings* settings) override;
    bool eeprom(const std::string& name, std::vector<uint8_t>* bytes) override;
    bool statistics(const std::string& name, std::vector<std::pair<std::string, uint64_t>>* counters) override;
    bool carrier(const std::string& name, bool* up) override;
    bool device_problem(const std::string& name, uint32_t* problem) override;
    std::vector<uint32_t> dns_servers() override { return net_.dns; }
    std::string host_name() override { return net_.host; }
    std::string domain() override { return net_.domain; }
    uint32_t netbios_node_type() override { return net_.node_type; }
    std::string netbios_scope() override { return net_.scope; }
    bool adapter_extra(const std::string& name, plat::NetAdapterExtra* extra) override;
    std::vector<uint8_t> vnbt_block() override { return encode_vnbt_block(net_); }
    std::vector<uint8_t> vdhcp_block() override { return encode_vdhcp_block(net_); }
    std::string echo_server() override { return net_.echo_server; }
    // Tests pull a cable: the carrier of the named adapter.
    void set_link(const std::string& name, bool up);
    // The speed the link negotiated anew.
    void set_speed(const std::string& name, uint32_t mbps);
    // What an operator sees: the link and activity LEDs lit (a link, frames
    // passing since the last look, and no led=dead).
    bool leds_lit(const std::string& name);
    const EchoServerModel& echo_model() const { return echo_; }

private:
    NicDesc* find(const std::string& name);
    // The frames a live link carried until now (the traffic rate on the
    // platform's clock, only while the link was up).
    uint64_t live_frames(size_t nic);
    struct Live {
        uint64_t up_ms = 0, last = 0, seen = 0;
    };
    std::vector<Live> live_;
    std::mutex mu_;
    NetDescription net_;
    EchoServerModel echo_;
};

}  // namespace sim
