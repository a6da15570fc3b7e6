/*
 * Parses and compares the texts that describe adapters: hexadecimal identifiers, device keys, bind
 * lists, names and lease times. The public functions share the small helpers at the top. Case is
 * ignored by upper-casing a copy for the search, while the text handed back keeps its own case.
 * Missing markers and empty input give zeros or empty results instead of errors.
 */
#include "net_text.h"

#include <cctype>
#include <cstring>
#include <ctime>

namespace net {

namespace {

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for a negative char, which a byte above 0x7F can be.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps the low bits that fit T: "ABC" read as uint8_t gives 0xBC. A character that is no digit
// still takes a place, so "1-2" read as uint16_t gives 0x102. Null gives 0.
template <typename T>
T parse_hex(const char* text) {
    T v = 0;
    for (const char* p = text; p && *p; ++p) {
        int d = hex_value(*p);
        v = T(v << 4);
        if (d >= 0) v = T(v + T(d));
    }
    return v;
}

// The digits after a marker, at most n of them.
std::string after(const std::string& text, const char* marker, size_t n) {
    // The marker must be in upper case, as it is sought in the upper-cased copy; positions are the
    // same in both texts.
    size_t at = upper(text).find(marker);
    if (at == std::string::npos) return {};
    return text.substr(at + std::strlen(marker), n);
}

}  // namespace

// Words match as substrings: "Fast Card" against "FastNet Card 10" scores 2. An empty shorter text
// is one empty word and scores 1.
unsigned word_match_score(const std::string& x, const std::string& y) {
    const std::string shorter = upper(x.size() < y.size() ? x : y);
    const std::string longer = upper(x.size() < y.size() ? y : x);
    unsigned score = 0;
    size_t pos = 0;
    for (;;) {
        size_t end = shorter.find_first_of(" ([", pos);
        std::string word = shorter.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (longer.find(word) != std::string::npos) ++score;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return score;
}

void cut_at(char* text, char c) {
    if (char* p = std::strchr(text, c)) *p = '\0';
}

uint8_t parse_hex8(const char* text) {
    // Every character shifts, as the stored value does; only digits add.
    return parse_hex<uint8_t>(text);
}
uint16_t parse_hex16(const char* text) { return parse_hex<uint16_t>(text); }
uint32_t parse_hex32(const char* text) { return parse_hex<uint32_t>(text); }

std::string strip_adapter_suffix(std::string text) {
    if (!text.empty() && text.back() == '.') text.pop_back();
    static const char kSuffix[] = " ADAPTER";
    const size_t n = sizeof kSuffix - 1;
    // "Foo Adapter." has lost its period by now and becomes "Foo".
    if (text.size() >= n && upper(text.substr(text.size() - n)) == kSuffix) text.resize(text.size() - n);
    return text;
}

std::string format_lease_time(uint32_t seconds_1970, bool local) {
    time_t t = seconds_1970;
    struct tm tm {};
    if (local) localtime_r(&t, &tm);
    else gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %e %Y %H:%M:%S", &tm);
    std::string s = text;
    // "d", not a blank-padded day.
    size_t dbl = s.find("  ");
    if (dbl != std::string::npos) s.erase(dbl, 1);
    return s;
}

PciKeyIds parse_pci_key(const std::string& key, const std::string& instance) {
    PciKeyIds ids;
    // Only the digits: what follows is not pushed into the kept bits.
    ids.vendor = parse_hex16(after(key, "VEN_", 4).c_str());
    ids.device = parse_hex16(after(key, "DEV_", 4).c_str());
    // SUBSYS_00AB1234 gives subvendor 0x1234 from the low half and subdevice 0x00AB from the high
    // half.
    ids.subsystem = parse_hex32(after(key, "SUBSYS_", 8).c_str());
    ids.subvendor = uint16_t(ids.subsystem & 0xFFFF);
    ids.subdevice = uint16_t(ids.subsystem >> 16);
    if (upper(instance).find("BUS_") != std::string::npos) {
        ids.have_location = true;
        ids.bus = parse_hex8(after(instance, "BUS_", 2).c_str());
        ids.dev = parse_hex8(after(instance, "DEV_", 2).c_str());
        ids.fn = parse_hex8(after(instance, "FUNC_", 2).c_str());
    }
    return ids;
}

std::vector<std::string> parse_bind_list(const uint8_t* data, size_t len) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < len) {
        const char* p = reinterpret_cast<const char*>(data + pos);
        // The length is bounded by the bytes left, so a last text without a terminator is still
        // taken; an empty text ends the list.
        size_t n = strnlen(p, len - pos);
        if (n == 0) break;
        std::string s(p, n);
        if (s.size() >= 8 && upper(s.substr(0, 8)) == "\\DEVICE\\") s = s.substr(8);
        out.push_back(s);
        pos += n + 1;
    }
    return out;
}

}  // namespace net
