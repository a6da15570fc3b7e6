#include "net_adapter_queries.h"

#include <cstdlib>
#include <cstring>

#include "net_helpers.h"
#include "platform/machine.h"
#include "platform/network.h"
#include "platform/profile.h"

namespace net {

namespace {

// The kernel's names of each counter, first match wins (drivers differ).
using Names = const char* const[];
Names kRxOk = {"rx_packets", nullptr};
Names kTxOk = {"tx_packets", nullptr};
Names kDeferred = {"tx_deferred_ok", "tx_deferred", nullptr};
Names kOverrun = {"rx_over_errors", "rx_fifo_errors", "rx_missed", nullptr};
Names kLate = {"tx_window_errors", "tx_late_collisions", nullptr};
Names kHeartbeat = {"tx_heartbeat_errors", nullptr};
Names kCarrier = {"tx_carrier_errors", nullptr};
Names kMulti = {"tx_multi_coll_ok", "tx_multi_collisions", nullptr};
Names kSingle = {"tx_single_coll_ok", "tx_single_collisions", nullptr};
Names kCrc = {"rx_crc_errors", nullptr};
Names kMaxColl = {"tx_aborted_errors", "tx_excessive_collisions", nullptr};
Names kUnderrun = {"tx_fifo_errors", "tx_underrun", nullptr};
Names kAlign = {"rx_align_errors", "rx_frame_errors", nullptr};
const char* const* const kEthernet[kEthernetCounters] = {kRxOk,   kTxOk,   kDeferred, kOverrun, kLate,
                                                         kHeartbeat, kCarrier, kMulti, kSingle, kCrc,
                                                         kMaxColl, kUnderrun, kAlign};
Names kLine = {"tr_line_errors", nullptr};
Names kLost = {"tr_lost_frames", nullptr};
Names kBurst = {"tr_burst_errors", nullptr};
Names kAc = {"tr_ac_errors", nullptr};
Names kAbort = {"tr_abort_delimiters", nullptr};
Names kCopied = {"tr_frame_copied_errors", nullptr};
Names kFreq = {"tr_frequency_errors", nullptr};
Names kToken = {"tr_token_errors", nullptr};
Names kInternal = {"tr_internal_errors", nullptr};
const char* const* const kTokenRing[kTokenRingCounters] = {kRxOk, kTxOk, kCrc,   kLine,  kLost,  kBurst,
                                                           kAc,   kAbort, kCopied, kFreq, kToken, kInternal};

constexpr unsigned kArphrdEther = 1, kArphrdIeee802 = 6, kArphrdIeee802Tr = 800, kArphrdFddi = 774;

bool find_link(const std::string& name, plat::NetLink* out) {
    plat::NetworkBackend* n = plat::network();
    if (!n || name.empty()) return false;
    for (const plat::NetLink& l : n->links())
        if (l.name == name) return *out = l, true;
    return false;
}

}  // namespace

AdapterQueries::AdapterQueries(const std::string& interface_name) : name_(interface_name) {
    plat::NetLink l;
    open_ = find_link(name_, &l);
}

int32_t AdapterQueries::Medium() {
    plat::NetLink l;
    if (!open_ || !find_link(name_, &l)) return kTypeUnknown;
    switch (l.hw_type) {
        case kArphrdEther: return kTypeEthernet;
        case kArphrdIeee802: case kArphrdIeee802Tr: return kTypeTokenRing;
        case kArphrdFddi: return kTypeFddi;
        default: return kTypeOther;
    }
}

uint32_t AdapterQueries::LinkSpeed() {
    plat::NetLinkSettings s;
    plat::NetworkBackend* n = plat::network();
    if (!open_ || !n || !n->link_settings(name_, &s)) return 0;
    return s.speed_mbps * 10000u;
}

bool AdapterQueries::Connected() {
    bool up = true;
    plat::NetworkBackend* n = plat::network();
    if (open_ && n && n->carrier(name_, &up)) return up;
    return true;
}

bool AdapterQueries::PermanentAddress(uint8_t out[6]) {
    std::vector<uint8_t> a;
    plat::NetworkBackend* n = plat::network();
    if (!open_ || !n || !n->permanent_address(name_, &a) || a.size() != 6) return false;
    std::memcpy(out, a.data(), 6);
    return true;
}

bool AdapterQueries::counters(const char* const* const* names, size_t count, uint32_t* out) {
    std::vector<std::pair<std::string, uint64_t>> stats;
    plat::NetworkBackend* n = plat::network();
    if (!open_ || !n || !n->statistics(name_, &stats)) return false;
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
        for (const char* const* alt = names[i]; *alt; ++alt) {
            bool found = false;
            for (const auto& [k, v] : stats)
                if (k == *alt) out[i] = uint32_t(v), found = any = true;
            if (found) break;
        }
    }
    return any;
}

bool AdapterQueries::EthernetCounters(uint32_t out[kEthernetCounters]) { return counters(kEthernet, kEthernetCounters, out); }
bool AdapterQueries::TokenRingCounters(uint32_t out[kTokenRingCounters]) {
    return counters(kTokenRing, kTokenRingCounters, out);
}

void RefreshNdisData(AdapterRecord& a) {
    AdapterQueries q(a.ndis_name);
    a.interface_type = q.Medium();
    if (a.interface_type != kTypeEthernet && a.interface_type != kTypeTokenRing) return;
    q.PermanentAddress(a.physical_address);
    a.link_speed = q.LinkSpeed();
    a.connected = q.Connected();
    if (a.interface_type == kTypeEthernet) {
        std::memset(a.ethernet, 0, sizeof a.ethernet);
        q.EthernetCounters(a.ethernet);
    } else {
        std::memset(a.token_ring, 0, sizeof a.token_ring);
        q.TokenRingCounters(a.token_ring);
    }
}

bool AdapterEeprom::Read() {
    words_.clear();
    std::vector<uint8_t> bytes;
    plat::NetworkBackend* n = plat::network();
    if (!n || name_.empty() || !n->eeprom(name_, &bytes) || bytes.size() < 2) return false;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) words_.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
    return true;
}

bool AdapterEeprom::ChecksumOf(const std::vector<uint16_t>& words, unsigned size_setting) {
    size_t count = size_setting >= 1 && size_setting <= 255 ? size_setting : words.size();
    if (count > words.size() || count == 0) return false;
    uint16_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = uint16_t(sum + words[i]);
    return sum == kEepromSum;
}

bool AdapterEeprom::Checksum(const std::string& section, const char* settings_file) const {
    char value[32] = {};
    plat::profile_get_string(section.c_str(), "EEPROMSize", "", value, sizeof value, settings_file);
    return !words_.empty() && ChecksumOf(words_, unsigned(std::strtoul(value, nullptr, 10)));
}

bool Probe3c90(uint16_t io_base, uint8_t* window1) {
    if (!io_base || !plat::machine().ports_are_models()) return false;
    cPortI386 port(io_base);
    port.WriteWord(0x0E, 0x0801);
    *window1 = port.ReadByte(0x0A);
    return true;
}

}  // namespace net
