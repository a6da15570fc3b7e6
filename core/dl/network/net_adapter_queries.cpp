/*
 * Reads a network adapter's medium, speed, link state, permanent address, counters and EEPROM
 * through the platform's network backend. RefreshNdisData builds an AdapterQueries for the
 * record's interface name, asks for the medium first and lets it decide which counter table is
 * read. The tables pair each counter with a standard statistic, driver names or both, and
 * read_counters fills a CounterSet from them by position. AdapterEeprom is separate: Read must
 * fill its words before Sum or Checksum can use them.
 */
#include "net_adapter_queries.h"

#include <cstdlib>
#include <cstring>

#include "net_helpers.h"
#include "platform/machine.h"
#include "platform/network.h"
#include "platform/profile.h"

namespace net {

namespace {

// Where each counter comes from: the kernel's standard set (none: it has
// no such counter) and the driver's own names, first match wins. e1000,
// e1000e and igb name the three the standard set lacks tx_deferred_ok,
// tx_single_coll_ok and tx_multi_coll_ok; r8169 tx_single_collisions and
// tx_multi_collisions; 8139cp tx_ok_1col and tx_ok_mcol; 8139too and
// virtio_net have none of them. The other names serve machines without
// the standard set.
using Names = const char* const[];
using Standard = uint64_t (*)(const plat::NetLinkStats&);
// The names form a list ended by a null pointer, which the search in read_counters relies on to
// stop.
struct Counter {
    Standard standard;
    const char* const* names;
};
constexpr Standard kNotStandard = nullptr;

Names kRxOk = {"rx_packets", nullptr};
Names kTxOk = {"tx_packets", nullptr};
Names kDeferred = {"tx_deferred_ok", "tx_deferred", nullptr};
Names kOverrun = {"rx_over_errors", "rx_fifo_errors", "rx_missed", nullptr};
Names kLate = {"tx_window_errors", "tx_late_collisions", nullptr};
Names kHeartbeat = {"tx_heartbeat_errors", nullptr};
Names kCarrier = {"tx_carrier_errors", nullptr};
Names kMulti = {"tx_multi_coll_ok", "tx_multi_collisions", "tx_ok_mcol", nullptr};
Names kSingle = {"tx_single_coll_ok", "tx_single_collisions", "tx_ok_1col", nullptr};
Names kCrc = {"rx_crc_errors", nullptr};
Names kMaxColl = {"tx_aborted_errors", "tx_excessive_collisions", nullptr};
Names kUnderrun = {"tx_fifo_errors", "tx_underrun", nullptr};
Names kAlign = {"rx_align_errors", "rx_frame_errors", nullptr};

uint64_t RxOk(const plat::NetLinkStats& s) { return s.rx_packets; }
uint64_t TxOk(const plat::NetLinkStats& s) { return s.tx_packets; }
// The kernel's two receive overflow counters are used interchangeably:
// a driver counts its overruns in one of them.
uint64_t Overrun(const plat::NetLinkStats& s) { return s.rx_over_errors + s.rx_fifo_errors; }
uint64_t Late(const plat::NetLinkStats& s) { return s.tx_window_errors; }
uint64_t Heartbeat(const plat::NetLinkStats& s) { return s.tx_heartbeat_errors; }
uint64_t Carrier(const plat::NetLinkStats& s) { return s.tx_carrier_errors; }
uint64_t Crc(const plat::NetLinkStats& s) { return s.rx_crc_errors; }
uint64_t MaxColl(const plat::NetLinkStats& s) { return s.tx_aborted_errors; }
uint64_t Underrun(const plat::NetLinkStats& s) { return s.tx_fifo_errors; }
uint64_t Align(const plat::NetLinkStats& s) { return s.rx_frame_errors; }

// The row number is the index under which the value is stored in the CounterSet, so rows must not
// be reordered on their own.
const Counter kEthernet[kEthernetCounters] = {
    {RxOk, kRxOk},      {TxOk, kTxOk},         {kNotStandard, kDeferred}, {Overrun, kOverrun},
    {Late, kLate},      {Heartbeat, kHeartbeat}, {Carrier, kCarrier},   {kNotStandard, kMulti},
    {kNotStandard, kSingle}, {Crc, kCrc},      {MaxColl, kMaxColl},       {Underrun, kUnderrun},
    {Align, kAlign},
};

Names kLine = {"tr_line_errors", nullptr};
Names kLost = {"tr_lost_frames", nullptr};
Names kBurst = {"tr_burst_errors", nullptr};
Names kAc = {"tr_ac_errors", nullptr};
Names kAbort = {"tr_abort_delimiters", nullptr};
Names kCopied = {"tr_frame_copied_errors", nullptr};
Names kFreq = {"tr_frequency_errors", nullptr};
Names kToken = {"tr_token_errors", nullptr};
Names kInternal = {"tr_internal_errors", nullptr};
const Counter kTokenRing[kTokenRingCounters] = {
    {RxOk, kRxOk},          {TxOk, kTxOk},          {Crc, kCrc},             {kNotStandard, kLine},
    {kNotStandard, kLost},  {kNotStandard, kBurst}, {kNotStandard, kAc},     {kNotStandard, kAbort},
    {kNotStandard, kCopied}, {kNotStandard, kFreq}, {kNotStandard, kToken},  {kNotStandard, kInternal},
};

constexpr unsigned kArphrdEther = 1, kArphrdIeee802 = 6, kArphrdIeee802Tr = 800, kArphrdFddi = 774;

// The name must match exactly. On failure out is left untouched; on success the comma expression
// copies the link and then returns true.
bool find_link(const std::string& name, plat::NetLink* out) {
    plat::NetworkBackend* n = plat::network();
    if (!n || name.empty()) return false;
    for (const plat::NetLink& l : n->links())
        if (l.name == name) return *out = l, true;
    return false;
}

// N ties the table to the CounterSet, so passing a table of the wrong size does not compile.
template <size_t N>
bool read_counters(const std::string& name, const Counter (&table)[N], CounterSet<N>* out) {
    plat::NetworkBackend* n = plat::network();
    if (!n) return false;
    plat::NetLink link;
    const bool standard = find_link(name, &link) && link.has_stats;
    std::vector<std::pair<std::string, uint64_t>> own;
    const bool named = n->statistics(name, &own);
    for (size_t i = 0; i < N; ++i) {
        // A standard value settles the counter even when it is zero; the driver's names are then
        // not consulted.
        if (standard && table[i].standard) {
            out->set(i, table[i].standard(link.stats));
            continue;
        }
        // Names are tried in table order, not in the driver's: with both rx_missed and
        // rx_fifo_errors reported, the overrun counter takes rx_fifo_errors. A counter already
        // known on entry skips this search, so the caller must clear the set before a refresh.
        for (const char* const* alt = table[i].names; named && *alt && !out->known[i]; ++alt)
            for (const auto& [k, v] : own)
                if (k == *alt) out->set(i, v);
    }
    // One known counter is enough for success; the others stay marked unknown.
    return out->known.any();
}

}  // namespace

// Whether the interface exists is settled once, here. Medium looks the link up again, so an
// interface that disappears later gives kTypeUnknown.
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
    // The result is in units of 100 bit/s: 100 Mbit/s gives 1000000.
    return s.speed_mbps * 10000u;
}

// An unknown state counts as connected; false needs a backend that answered and reported no
// carrier.
bool AdapterQueries::Connected() {
    bool up = true;
    plat::NetworkBackend* n = plat::network();
    if (open_ && n && n->carrier(name_, &up)) return up;
    return true;
}

bool AdapterQueries::PermanentAddress(uint8_t out[6]) {
    std::vector<uint8_t> a;
    plat::NetworkBackend* n = plat::network();
    // Anything but a six-byte address is refused before the copy, which leaves out unchanged.
    if (!open_ || !n || !n->permanent_address(name_, &a) || a.size() != 6) return false;
    std::memcpy(out, a.data(), 6);
    return true;
}

bool AdapterQueries::EthernetCounters(CounterSet<kEthernetCounters>* out) {
    return open_ && read_counters(name_, kEthernet, out);
}
bool AdapterQueries::TokenRingCounters(CounterSet<kTokenRingCounters>* out) {
    return open_ && read_counters(name_, kTokenRing, out);
}

void RefreshNdisData(AdapterRecord& a) {
    AdapterQueries q(a.ndis_name);
    a.interface_type = q.Medium();
    a.permanent_address = 0;
    // For other media the speed, link state and counters keep their earlier values; only the
    // medium and the permanent address flag have been updated.
    if (a.interface_type != kTypeEthernet && a.interface_type != kTypeTokenRing) return;
    // The flag tells whether physical_address was filled by this query; on failure the bytes
    // already there remain.
    a.permanent_address = q.PermanentAddress(a.physical_address);
    a.link_speed = q.LinkSpeed();
    a.connected = q.Connected();
    if (a.interface_type == kTypeEthernet) {
        a.ethernet.clear();
        q.EthernetCounters(&a.ethernet);
    } else {
        a.token_ring.clear();
        q.TokenRingCounters(&a.token_ring);
    }
}

bool AdapterEeprom::Read() {
    words_.clear();
    absent_ = false;
    std::vector<uint8_t> bytes;
    plat::NetworkBackend* n = plat::network();
    if (!n || name_.empty()) return false;
    plat::NetDriverInfo info;
    // Absent means the driver answered and gave a size of zero. When the driver information cannot
    // be had, absent_ stays false and the read is still tried.
    absent_ = n->driver_info(name_, &info) && info.eeprom_bytes == 0;
    if (absent_ || !n->eeprom(name_, &bytes) || bytes.size() < 2) return false;
    // The low byte comes first: 0x34, 0x12 becomes 0x1234. An odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) words_.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
    return true;
}

bool AdapterEeprom::SumOf(const std::vector<uint16_t>& words, unsigned size_setting, size_t* count, uint16_t* sum) {
    *count = size_setting >= 1 && size_setting <= 255 ? size_setting : words.size();
    *sum = 0;
    // A setting of 64 sums the first 64 words, while 0 or 300 falls outside 1 to 255 and means all
    // of them. A setting larger than the words read, such as 128 for 64 words, fails, as does an
    // empty EEPROM.
    if (*count > words.size() || *count == 0) return false;
    // The sum wraps at 16 bits: 0xFFFF + 2 gives 1.
    for (size_t i = 0; i < *count; ++i) *sum = uint16_t(*sum + words[i]);
    return true;
}

bool AdapterEeprom::ChecksumOf(const std::vector<uint16_t>& words, unsigned size_setting) {
    size_t count = 0;
    uint16_t sum = 0;
    return SumOf(words, size_setting, &count, &sum) && sum == kEepromSum;
}

bool AdapterEeprom::Sum(const std::string& section, const char* settings_file, size_t* count, uint16_t* sum) const {
    char value[32] = {};
    plat::profile_get_string(section.c_str(), "EEPROMSize", "", value, sizeof value, settings_file);
    // Text that does not start with a number converts to 0, which SumOf takes as all the words.
    return SumOf(words_, unsigned(std::strtoul(value, nullptr, 10)), count, sum);
}

bool AdapterEeprom::Checksum(const std::string& section, const char* settings_file) const {
    size_t count = 0;
    uint16_t sum = 0;
    return Sum(section, settings_file, &count, &sum) && sum == kEepromSum;
}

bool Probe3c90(uint16_t io_base, uint8_t* window1) {
    // Port access is limited to machines whose ports are models; elsewhere the probe returns false
    // before any read or write.
    if (!io_base || !plat::machine().ports_are_models()) return false;
    cPortI386 port(io_base);
    // The command word has to go out first, since the byte at offset 0x0A is wanted as it reads
    // after that write.
    port.WriteWord(0x0E, 0x0801);
    *window1 = port.ReadByte(0x0A);
    return true;
}

}  // namespace net
