/*
 * Turns the platform's links, addresses and routes into adapter records, and decodes two binary
 * driver blocks into plain structures. The record side takes one snapshot of addresses and routes
 * and joins it to each link by interface index; the same join can later refresh a single record.
 * The decoders touch no shared state: they get a buffer and its length, check offsets read from
 * the block against that length, and leave out what does not fit.
 */
#include "net_information.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net_text.h"
#include "platform/network.h"

namespace net {

namespace {

constexpr unsigned kLoopbackType = 772;

// The top byte is widened to unsigned before the shift: 0x80 << 24 does not fit a signed int.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// Appends without clearing, so a record that already has addresses must be emptied first, as
// QueryAddresses does; otherwise its entries would double.
void fill_addresses(AdapterRecord& a, const std::vector<plat::NetAddress>& addresses,
                    const std::vector<plat::NetRoute>& routes) {
    for (const plat::NetAddress& x : addresses)
        if (x.index == a.interface_index) a.ip.append(x.address, x.mask, x.index);
    // A default route is destination 0 with prefix 0; one without a gateway address is left out.
    for (const plat::NetRoute& r : routes)
        if (r.index == a.interface_index && r.destination == 0 && r.prefix == 0 && r.gateway) a.gateway.append(r.gateway, 0, 0);
}

}  // namespace

std::string NetworkInformation::FormatLeaseTime(const AdapterRecord& a, uint32_t seconds) const {
    if (!a.dhcp_enabled || std::strcmp(a.ip.first().address, "0.0.0.0") == 0) return {};
    return format_lease_time(seconds, lease_local_);
}

bool NetworkInformation::QueryAdapters(AdapterList* out) {
    plat::NetworkBackend* n = plat::network();
    if (!n) return false;
    const auto addresses = n->addresses();
    const auto routes = n->routes();
    AdapterList list;
    for (const plat::NetLink& l : n->links()) {
        if (l.hw_type == kLoopbackType) continue;
        AdapterRecord& a = list.emplace_front();
        copy_text(a.description, 129, l.name);
        a.address_length = uint32_t(std::min<size_t>(l.address.size(), 8));
        std::memcpy(a.physical_address, l.address.data(), a.address_length);
        a.interface_index = l.index;
        a.interface_type = l.hw_type == 1 ? kTypeEthernet : l.hw_type == 800 || l.hw_type == 6 ? kTypeTokenRing : kTypeOther;
        fill_addresses(a, addresses, routes);
        // The stack lists an interface without an address as 0.0.0.0.
        if (a.ip.empty()) a.ip.append(0, 0, l.index);
    }
    // Moves the finished records over without copying them and keeps those the caller already had
    // in front.
    out->splice(out->end(), list);
    return true;
}

bool NetworkInformation::QueryAddresses(AdapterRecord& a) {
    a.ip.clear();
    a.gateway.clear();
    plat::NetworkBackend* n = plat::network();
    if (!n) return false;
    fill_addresses(a, n->addresses(), n->routes());
    return true;
}

// ---- the 9x drivers' blocks ------------------------------------------------

bool decode_vnbt(const uint8_t* data, size_t len, VnbtInfo* out) {
    *out = VnbtInfo{};
    if (len < 182) return false;
    const unsigned count = unsigned(data[0] | data[1] << 8);
    // Pair i occupies bytes 8 + 22i to 15 + 22i and must end by 178, where the node type starts.
    // That caps the list at 8 pairs whatever the count says: i = 7 ends at 170, i = 8 would end at
    // 192.
    for (unsigned i = 0; i < count && 16 + 22 * i <= len && 16 + 22 * i <= 178; ++i)
        out->pairs.emplace_back(__builtin_bswap32(le32(data + 8 + 22 * i)), __builtin_bswap32(le32(data + 12 + 22 * i)));
    out->node_type = uint16_t(data[178] | data[179] << 8);
    const size_t scope_len = std::min<size_t>(size_t(data[180] | data[181] << 8), len - 182);
    // Each length byte becomes '.'; the text starts after the first.
    std::string dotted;
    // The bytes 3 a b c 2 d e 0 become ".abc.de" and then "abc.de". A zero length ends the name,
    // and a label running past the scope is cut there.
    for (size_t i = 0; i < scope_len;) {
        const uint8_t n = data[182 + i];
        if (n == 0) break;
        dotted += '.';
        for (size_t k = 1; k <= n && i + k < scope_len; ++k) dotted += char(data[182 + i + k]);
        i += size_t(n) + 1;
    }
    out->scope = dotted.empty() ? dotted : dotted.substr(1);
    return true;
}

std::vector<VdhcpEntry> decode_vdhcp(const uint8_t* data, size_t len) {
    std::vector<VdhcpEntry> out;
    if (len < 4) return out;
    const uint32_t count = le32(data);
    // The 64-bit index keeps 44 * (i + 1) from wrapping when the block claims a huge count, so the
    // length check ends the loop.
    for (uint64_t i = 0; i < count && 4 + 44 * (i + 1) <= len; ++i) {
        const uint8_t* e = data + 4 + 44 * i;
        VdhcpEntry v;
        const uint32_t hw = le32(e);
        // Offsets inside an entry count from the start of the block, not from the entry.
        for (uint64_t k = hw; k < len && k < uint64_t(hw) + 16; ++k) v.hardware.push_back(data[k]);
        v.lease_obtained = lease_from_1980(le32(e + 16));
        v.lease_expires = lease_from_1980(le32(e + 20));
        std::memcpy(&v.server, e + 24, 4);
        const uint32_t dns_len = le32(e + 28), dns_at = le32(e + 32);
        for (uint64_t k = 0; k + 4 <= dns_len && uint64_t(dns_at) + k + 4 <= len; k += 4) {
            uint32_t d;
            std::memcpy(&d, data + dns_at + k, 4);
            v.dns.push_back(d);
        }
        if (le32(e + 36)) {
            const uint32_t at = le32(e + 40);
            if (at < len) v.domain.assign(reinterpret_cast<const char*>(data + at), strnlen(reinterpret_cast<const char*>(data + at), len - at));
        }
        out.push_back(std::move(v));
    }
    return out;
}

}  // namespace net
