// The network module's picture of the machine: one AdapterRecord per
// adapter and one NetworkGlobalInfo, with the address lists they carry.
#pragma once
#include <bitset>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace net {

constexpr size_t kAddressText = 16;

struct AddressEntry {
    char address[kAddressText] = {};
    char mask[kAddressText] = {};
    uint32_t context = 0;
};

// An empty list is one whose first entry has an empty address text, so a
// reader always finds a first entry.
class AddressList {
public:
    AddressList() : entries_(1) {}
    bool empty() const { return entries_.front().address[0] == '\0'; }
    const AddressEntry& first() const { return entries_.front(); }
    const std::vector<AddressEntry>& entries() const { return entries_; }
    size_t size() const { return empty() ? 0 : entries_.size(); }
    // Numeric address and mask in network order as stored.
    void append(uint32_t address, uint32_t mask, uint32_t context);
    // Ready texts, at most 15 characters each.
    void append_text(const char* address, const char* mask, uint32_t context = 0);
    void clear() { entries_.assign(1, AddressEntry{}); }
    // A name-server value: items split at blanks, tabs, commas and
    // semicolons; false for a value shorter than 2 bytes.
    bool read(const std::string& value);

private:
    std::vector<AddressEntry> entries_;
};

// "%d.%d.%d.%d" from the lowest-addressed byte upward.
std::string format_address(uint32_t address);
// Copies at most size-1 bytes and terminates.
void copy_text(char* dst, size_t size, const std::string& src);

enum InterfaceType : int32_t { kTypeUnknown = 0, kTypeOther = 1, kTypeEthernet = 6, kTypeTokenRing = 9, kTypeFddi = 15 };
constexpr size_t kEthernetCounters = 13;
constexpr size_t kTokenRingCounters = 12;

// Frame counters in their stored order. A counter the driver does not
// report is not known: it is shown as not available, never as 0.
template <size_t N>
struct CounterSet {
    uint64_t value[N] = {};
    std::bitset<N> known;
    void set(size_t i, uint64_t v) { value[i] = v, known.set(i); }
    void clear() { *this = CounterSet{}; }
};

struct AdapterRecord {
    char adapter_name[129] = {};  // the stack's binding name (NT 4.0)
    char description[129] = {};   // as the stack reports it
    char title[129] = {};         // the viewer's display name; empty: not a listed adapter
    uint8_t pci_bus = 0, pci_device = 0, pci_function = 0;
    uint16_t pci_location = 0;    // bus << 8 | device << 3 | function; 0 unknown
    uint16_t pci_vendor = 0, pci_device_id = 0, pci_subvendor = 0, pci_subdevice = 0;
    int16_t reserved = 0;
    uint32_t pci_subsystem = 0;
    uint32_t address_length = 0;  // at most 8
    uint8_t physical_address[8] = {};
    uint8_t permanent_address = 0;  // the last refresh read the address from the adapter itself
    uint32_t link_speed = 0;      // units of 100 bit/s
    uint8_t connected = 0;
    uint32_t interface_index = 0;
    int32_t interface_type = kTypeUnknown;
    int32_t dhcp_enabled = 0;
    AddressList ip, gateway, dhcp_server;
    uint8_t wins_present = 0;
    AddressList primary_wins, secondary_wins;
    uint32_t lease_obtained = 0, lease_expires = 0;  // seconds since 1970-01-01 UTC
    uint8_t wake_on_lan = 0, packet_echo = 0, cable = 0, ignore = 0;
    uint16_t io_base = 0;
    uint32_t memory_base = 0;
    char echo_server[16] = {};
    char io_text[20] = {}, memory_text[20] = {}, interrupt_text[10] = {}, dma_text[10] = {};
    char driver_file[64] = {}, driver_version[32] = {}, bus_text[30] = {};
    char protocols[128] = {};
    char ndis_name[256] = {};     // the interface the adapter queries reach
    char manufacturer[256] = {};
    CounterSet<kEthernetCounters> ethernet;
    CounterSet<kTokenRingCounters> token_ring;
    char enum_key[128] = {};      // the device instance's registry path
};

struct NetworkGlobalInfo {
    char host_name[129] = {};
    char domain[129] = {};
    AddressList dns;
    uint32_t node_type = 0;  // 1 broadcast, 2 peer-peer, 4 mixed, 8 hybrid
    char scope_id[257] = {};
    uint32_t routing = 0, proxy = 0, dns_for_netbios = 0;
};

// The list keeps its records in place: tests and devices hold pointers.
using AdapterList = std::list<AdapterRecord>;

// "%02X-..." of the first six bytes (the inventory's address text).
std::string format_mac(const AdapterRecord& a);
// The 9x text: up to 8 bytes, "%02X" for Ethernet, Token Ring and FDDI,
// "%02x" otherwise, joined by "-".
std::string format_physical_address(const AdapterRecord& a);
bool is_dial_up(const AdapterRecord& a);
// Every record whose IP is "0.0.0.0" but the last moves behind the last,
// keeping its order.
void move_unconfigured_last(AdapterList& list);

}  // namespace net
