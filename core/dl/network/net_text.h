// Text helpers of the adapter inspection and the information paths.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// Words of the shorter text (Y at equal lengths), cut at blanks, "(" and
// "[", counted where found in the longer one; both upper-cased. An empty
// word between two separators counts as found.
unsigned word_match_score(const std::string& x, const std::string& y);
// Ends the text before the first occurrence of c.
void cut_at(char* text, char c);
// Every hexadecimal digit shifts in; other characters add nothing.
uint8_t parse_hex8(const char* text);
uint16_t parse_hex16(const char* text);
uint32_t parse_hex32(const char* text);
// One trailing "." and then a trailing " Adapter" (any case) go.
std::string strip_adapter_suffix(std::string text);

// Seconds between 1970-01-01 and 1980-01-01 (the 9x DHCP driver's epoch).
constexpr uint32_t kEpoch1980 = 315532800u;
inline uint32_t lease_from_1980(uint32_t seconds) { return seconds + kEpoch1980; }
// "ddd MMM d yyyy hh:mm:ss", the time as UTC or local.
std::string format_lease_time(uint32_t seconds_1970, bool local);

// A 9x device key "PCI\VEN_v&DEV_d&SUBSYS_s&REV_r" and its "BUS_b&DEV_d&FUNC_f"
// instance: the identifiers and the location word.
struct PciKeyIds {
    uint16_t vendor = 0, device = 0, subvendor = 0, subdevice = 0;
    uint32_t subsystem = 0;
    bool have_location = false;
    uint8_t bus = 0, dev = 0, fn = 0;
    uint16_t location() const { return uint16_t(bus << 8 | dev << 3 | fn); }
};
PciKeyIds parse_pci_key(const std::string& key, const std::string& instance);

// The NT "Bind" list: each text with a leading "\Device\" (any case) removed.
std::vector<std::string> parse_bind_list(const uint8_t* data, size_t len);

}  // namespace net
