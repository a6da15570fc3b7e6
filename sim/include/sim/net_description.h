// The network part of a machine description: the adapters (NIC models)
// and what the system's stacks keep of names and leases (sim/README.md).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct NicDesc {
    std::string name;                 // the interface name ("eth0")
    uint8_t bus = 0, dev = 0, fn = 0;  // its PCI function (declared before)
    std::string driver = "e1000", version = "7.3.21";
    std::vector<uint8_t> mac;         // the current address; the permanent one unless perm-mac says
    std::vector<uint8_t> perm_mac;
    unsigned hw_type = 1;             // ARPHRD: 1 Ethernet, 800 Token Ring
    uint32_t speed_mbps = 100;
    bool link = true;
    uint32_t problem = 0;             // the device manager's problem code (0 none)
    uint8_t wake_status = 0x00;       // the byte at I/O base + 1Bh: bit 7 clear after a wake-up
    uint32_t traffic = 0;             // frames a second each way while the link is up
    bool led_ok = true;               // led=dead: the link and activity LEDs never light
    uint32_t ip = 0, mask = 0, gateway = 0;  // network order
    unsigned eeprom_words = 64;       // 0: no EEPROM
    bool eeprom_good = true;          // the words sum to BABAh
    std::vector<std::pair<std::string, uint64_t>> counters;
    uint16_t io_base = 0;             // the I/O ports it claims (0: none)
    bool chip_3c90 = false;           // the ports answer the register-window protocol
    uint8_t window1_status = 0x50;    // the byte at base + 0Ah in window 1
    bool dhcp = false;
    uint32_t dhcp_server = 0;
    uint32_t lease_obtained = 0, lease_expires = 0;  // seconds since 1970
    uint32_t wins_primary = 0, wins_secondary = 0;   // network order
};

struct NetDescription {
    std::vector<NicDesc> nics;
    std::vector<uint32_t> dns;        // network order
    std::string host = "simhost", domain;
    uint32_t node_type = 0;
    std::string scope;
    std::string echo_server;          // a loopback address of the echo-server model ("" none)
};

}  // namespace sim
