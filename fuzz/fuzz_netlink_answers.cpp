// What the kernel (or the simulated machine's layer) answers the network
// layer: netlink dumps of links, addresses and routes, ethtool counter
// names, resolv.conf texts. Every message is read within its length.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "platform/network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    std::vector<plat::NetLink> links;
    std::vector<plat::NetAddress> addresses;
    std::vector<plat::NetRoute> routes;
    plat::parse_netlink_links(copy.get(), size, &links);
    plat::parse_netlink_addresses(copy.get(), size, &addresses);
    plat::parse_netlink_routes(copy.get(), size, &routes);
    // Each message is at least a header long.
    FUZZ_CHECK(links.size() + addresses.size() + routes.size() <= size / 16 + 1);
    for (const plat::NetLink& l : links) FUZZ_CHECK(l.address.size() <= size && l.name.size() <= size);
    std::vector<std::pair<std::string, uint64_t>> counters;
    std::vector<uint64_t> values(size / 32 + 1, 7);
    plat::parse_ethtool_stats(reinterpret_cast<const char*>(copy.get()), size, values.data(), values.size(), &counters);
    FUZZ_CHECK(counters.size() <= size / 32);
    for (const auto& c : counters) FUZZ_CHECK(c.first.size() <= 32 && c.second == 7);
    std::string domain;
    std::vector<uint32_t> servers = plat::parse_resolv_conf(std::string(reinterpret_cast<const char*>(data), size), &domain);
    FUZZ_CHECK(servers.size() <= size / 12 + 1);
    return 0;
}
