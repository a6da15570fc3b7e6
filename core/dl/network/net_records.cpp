/*
 * Implements the text and address helpers behind the adapter records. Address lists are filled
 * through append_text, which numeric addresses reach by way of format_address and name-server
 * values by way of read. Texts go into fixed arrays through copy_text, so an overlong one is cut
 * and still terminated. The remaining functions format hardware addresses, recognise dial-up
 * adapters and reorder the adapter list without copying a record.
 */
#include "net_records.h"

#include <cstdio>
#include <cstring>

namespace net {

// A size of 0 writes nothing, not even the terminator. With size 16, a source of 20 bytes gives 15
// bytes and the zero.
void copy_text(char* dst, size_t size, const std::string& src) {
    if (!size) return;
    size_t n = std::min(src.size(), size - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

std::string format_address(uint32_t address) {
    uint8_t b[4];
    // Copying the bytes keeps their memory order, so a network-order address prints correctly
    // whatever the host's byte order.
    std::memcpy(b, &address, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

void AddressList::append_text(const char* address, const char* mask, uint32_t context) {
    // The list is born with one blank entry, so the first address fills that one and only later
    // ones add an entry.
    if (!empty()) entries_.emplace_back();
    AddressEntry& e = entries_.back();
    copy_text(e.address, kAddressText, address ? address : "");
    copy_text(e.mask, kAddressText, mask ? mask : "");
    e.context = context;
}

void AddressList::append(uint32_t address, uint32_t mask, uint32_t context) {
    append_text(format_address(address).c_str(), format_address(mask).c_str(), context);
}

bool AddressList::read(const std::string& value) {
    if (value.size() < 2) return false;
    static const char kSeparators[] = " \t,;";
    size_t pos = value.find_first_not_of(kSeparators);
    while (pos != std::string::npos) {
        size_t end = value.find_first_of(kSeparators, pos);
        std::string item = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!item.empty()) append_text(item.c_str(), "");
        pos = end == std::string::npos ? end : value.find_first_not_of(kSeparators, end);
    }
    return true;
}

std::string format_mac(const AdapterRecord& a) {
    char text[24];
    const uint8_t* m = a.physical_address;
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

std::string format_physical_address(const AdapterRecord& a) {
    const bool upper = a.interface_type == kTypeEthernet || a.interface_type == kTypeTokenRing ||
                       a.interface_type == kTypeFddi;
    std::string out;
    for (uint32_t i = 0; i < a.address_length && i < 8; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, upper ? "%02X" : "%02x", a.physical_address[i]);
        if (i) out += '-';
        out += b;
    }
    return out;
}

bool is_dial_up(const AdapterRecord& a) { return std::strstr(a.description, "PPP") != nullptr; }

void move_unconfigured_last(AdapterList& list) {
    if (list.size() < 2) return;
    auto last = std::prev(list.end());
    AdapterList moved;
    for (auto it = list.begin(); it != last;) {
        auto next = std::next(it);
        if (std::strcmp(it->ip.first().address, "0.0.0.0") == 0) moved.splice(moved.end(), list, it);
        it = next;
    }
    list.splice(list.end(), moved);
}

}  // namespace net
