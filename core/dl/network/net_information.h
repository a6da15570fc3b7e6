// The machine's network information: the adapter list built from the stack
// (the platform's links, addresses and routes), which the family classes
// (net_families.h) complete, and the 9x drivers' blocks they decode.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net_records.h"

namespace net {

class NetworkInformation {
public:
    virtual ~NetworkInformation() = default;
    // user_level: the library's mask (bits 0-1 end and advanced user,
    // 2-3 factory levels).
    virtual bool Collect(uint32_t user_level) = 0;
    virtual std::string FormatLeaseTime(const AdapterRecord& a, uint32_t seconds) const;

    AdapterList adapters;
    std::unique_ptr<NetworkGlobalInfo> global;
    bool some_dhcp = false;

    // Records of the stack's interfaces but loopback, in reverse order,
    // with their addresses and the gateways of their default routes; false
    // when the machine has no network layer.
    static bool QueryAdapters(AdapterList* out);
    // One record's IP and gateway lists again.
    static bool QueryAddresses(AdapterRecord& a);

protected:
    bool lease_local_ = true;
};

// The 9x NetBIOS driver's block (request 116), decoded: addresses in
// network order, the scope as dotted text.
struct VnbtInfo {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    uint16_t node_type = 0;
    std::string scope;
};
bool decode_vnbt(const uint8_t* data, size_t len, VnbtInfo* out);

// The 9x DHCP driver's block (request 1): one entry per leased adapter,
// lease times converted to 1970.
struct VdhcpEntry {
    std::vector<uint8_t> hardware;  // up to 16 bytes from its offset
    uint32_t lease_obtained = 0, lease_expires = 0;
    uint32_t server = 0;
    std::vector<uint32_t> dns;
    std::string domain;
};
std::vector<VdhcpEntry> decode_vdhcp(const uint8_t* data, size_t len);

}  // namespace net
